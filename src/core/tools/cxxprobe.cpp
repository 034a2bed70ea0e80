// C++ compiler probes, diagnosis and recovery.
#include "core/tools/cxxprobe.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/runner/proc.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/pe.hpp"
#include "core/tools/toolchain_dirs.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

// Chosen at compile time, this flag drives three things: the wording of the diagnoses, case
// folding in file-name wildcard matching, and whether MissingCompilerDLLs checks anything at all.
constexpr bool kWin = platform::kWindows;

// What a compiler's probe program is called, and what it says about a file
// the system cannot start.
constexpr std::string_view kNotRunnableWhat = kWin ? "Windows program" : "program";
constexpr std::string_view kRefusesToLoad = kWin ? "Windows refuses" : "the system refuses";

// Wildcard patterns checked by missingDLLsIn beside the compiler. A pattern without "*", "?" or
// "[" needs that exact file to exist. Any other pattern passes when any entry of the folder
// matches it. A pattern that fails is reported exactly as written here.
const std::vector<std::string_view> kRuntimeDLLPatterns = {
    "libstdc++-6.dll", "libgcc_s_*.dll", "libwinpthread-1.dll", "libisl-*.dll",
    "libmpc-*.dll",    "libgmp-*.dll",   "libmpfr-*.dll",       "zlib1.dll",
};

// Phrases of a start or loader error for a file that is no runnable program.
// The last one is what the system says on Linux for a file with no valid
// executable format (such a file is never handed to a shell instead).
const std::vector<std::string_view> kNotRunnable = {
    "not a valid win32 application", "is not a valid application", "bad exe format",
    "can't run on your pc",          "cannot run on your pc",      "无法在你的电脑上运行",
    "不是有效的 win32",               "exec format error",
};

// Joins output and run error with one space so the phrase tests see both, with the error last:
// output "x" and error "exit status 1" give "x exit status 1". An empty error adds nothing, not
// even the space.
std::string classifyText(std::string_view runErr, std::string_view output) {
  std::string t(output);
  if (!runErr.empty()) {
    t += ' ';
    t += runErr;
  }
  return t;
}

std::string trimmed(std::string_view s) { return std::string(textutil::TrimSpace(s)); }

// Uses parent_path, so a bare file name such as "g++" yields an empty string.
std::string dirName(const std::string& p) { return fs::path(p).parent_path().string(); }

std::string probeProgramName() { return "probe" + std::string(platform::exeSuffix()); }

// The probe folder with the probe source in it, removed with its contents when
// this goes out of scope.
class ProbeDir {
 public:
  // Tries up to 100 random names, each a number of at most ten digits, below the temporary folder.
  // No step throws: every failure is recorded in error_ and leaves ok() false. A destructor still
  // removes a folder that was created.
  ProbeDir() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) {
      error_ = wrapf(systemError(ec), "temporary folder");
      return;
    }
    std::random_device rd;
    std::mt19937_64 gen(rd());
    std::uniform_int_distribution<std::uint64_t> digits(0, 9'999'999'999ULL);
    fs::path cand;
    for (int attempt = 0; attempt < 100; ++attempt) {
      cand = tmp / ("tolvex-cxxprobe" + std::to_string(digits(gen)));
      // A name that is already taken makes create_directory return false with no error, or fail
      // with file_exists; either way the loop tries another name.
      if (fs::create_directory(cand, ec) && !ec) {
        dir_ = cand;
        break;
      }
      // Any other error stops the search at once and is reported together with the last candidate
      // name.
      if (ec && ec != std::errc::file_exists) break;
    }
    // When all 100 names were taken, ec is clear, so the message says no free name was found
    // rather than quoting a system error.
    if (dir_.empty()) {
      error_ = ec ? wrapf(systemError(ec), "create {}", cand.string())
                  : errorf("no free folder name below {}", tmp.string());
      return;
    }
    source_ = dir_ / "probe.cpp";
    {
      // Binary mode keeps the "\n" line ends of probeSource unchanged. Closing before the check
      // lets a failed flush count as a write failure too.
      std::ofstream out(source_, std::ios::binary | std::ios::trunc);
      out << probeSource();
      out.close();
      if (!out) {
        // errno can be 0 after a stream failure; EIO is then used so the error never reads as
        // success.
        error_ = wrapf(systemError(errno != 0 ? errno : EIO), "write {}", source_.string());
        // Clearing source_ makes ok() false while dir_ stays set, so the destructor still removes
        // the folder.
        source_.clear();
        return;
      }
    }
    // The result of setting permissions is ignored: ok() stays true even if this fails.
    fs::permissions(source_,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    fs::perm_options::replace, ec);
  }
  // Removes the folder together with the probe source and any program linked into it. Errors are
  // discarded, so the destructor never throws.
  ~ProbeDir() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);  // a folder that cannot be removed stays behind
  }
  // Copying is disabled so exactly one object owns the folder and removes it.
  ProbeDir(const ProbeDir&) = delete;
  ProbeDir& operator=(const ProbeDir&) = delete;

  bool ok() const { return !dir_.empty() && !source_.empty(); }
  // Why the folder or the probe source could not be made.
  const Error& error() const { return error_; }
  std::string dir() const { return dir_.string(); }
  std::string source() const { return source_.string(); }
  // The program path lies inside the probe folder, so the linked probe is removed along with it.
  std::string program() const { return (dir_ / probeProgramName()).string(); }

 private:
  fs::path dir_;
  fs::path source_;
  Error error_;
};

// Folders added to the child's PATH for this compiler, built from the compiler path and the MSYS2
// roots; the DLL checks below search them.
std::vector<std::string> extraDllDirs(const std::string& compiler) {
  return BuildPathDirsForExport(compiler, MsysRoots());
}

std::string linesIndented(const std::vector<std::string>& lines) {
  return indent(textutil::Join(lines, "\n"));
}

// The link step of the diagnosis.
std::string probeLink(const std::string& compiler, const ProbeDir& pd, const EnvList& env,
                      const std::vector<std::string>& extraDirs, std::chrono::nanoseconds limit) {
  // Returns empty when the link succeeds. Otherwise the compiler's own output is preferred. Only a
  // silent failure leads to the check of the tools' libraries, and after that to the bare run
  // error. At most 6 lines are quoted.
  auto r = runLimited({compiler, "-o", pd.program(), pd.source()}, env, limit);
  if (r.Err.empty()) return "";
  std::string out = trimmed(r.Output);
  if (out.empty()) {
    if (auto lines = ToolchainDllProblems(compiler, extraDirs); !lines.empty()) {
      return "the C++ compiler cannot link a trivial program; its tools are missing libraries:\n" +
             linesIndented(lines);
    }
    out = r.Err;
  }
  return "the C++ compiler " + platform::baseName(compiler) + " cannot link a trivial program (binutils missing?):\n" +
         indent(firstLines(out, 6));
}

// Skips empty paths and paths already in the list, comparing cleaned platform path keys, so the
// first spelling and position win. Only existing files are added.
void offerCandidate(std::vector<std::string>& list, const std::string& path) {
  if (path.empty()) return;
  const std::string key = platform::pathKey(platform::cleanPath(path));
  for (const auto& have : list) {
    if (platform::pathKey(platform::cleanPath(have)) == key) return;
  }
  if (fileExists(path)) list.push_back(path);
}

// Sub-folders of a folder (names), in byte order; none when it cannot be read.
std::vector<std::string> subfolders(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The probe uses std::string and std::vector, so compiling it needs the C++ headers and linking it
// needs the C++ runtime library. It returns 0 because v.size() is 1.
std::string_view probeSource() {
  return "#include <string>\n"
         "#include <vector>\n"
         "int main() {\n"
         "  std::vector<std::string> v;\n"
         "  v.push_back(\"probe\");\n"
         "  return int(v.size()) - 1;\n"
         "}\n";
}

CompilerRun runLimited(const std::vector<std::string>& argv, const EnvList& env,
                       std::chrono::nanoseconds limit) {
  CompilerRun res;
  if (argv.empty()) {
    res.Err = "empty command";
    return res;
  }
  runner::detail::ProcSpec procSpec;
  procSpec.argv = argv;
  // An empty list inherits the current environment; a non-empty list replaces it completely rather
  // than being merged.
  procSpec.env = env.empty() ? platform::currentEnvironment() : env;
  procSpec.merged = true;

  runner::detail::Proc proc;
  // A start failure returns only the start error: no output, and TimedOut stays false.
  if (auto sp = proc.spawn(procSpec); !sp) {
    res.Err = sp.error().text();
    return res;
  }
  std::atomic<bool> timedOut{false};
  if (limit > std::chrono::nanoseconds::zero()) {
    // The deadline callback only sets the flag; finish() still waits for the ended process before
    // the flag is read.
    proc.armDeadline(std::chrono::steady_clock::now() + limit, [&timedOut] { timedOut = true; });
  }
  std::mutex outMu;
  // The mutex serialises appends from the I/O callback. The cap keeps at most kMaxRunOutput bytes
  // (8,388,608): with 10 bytes of room left, a 100-byte chunk adds 10 and every later chunk adds
  // nothing.
  proc.startIO([&](int, std::string_view data, bool) {
    std::lock_guard lk(outMu);
    if (res.Output.size() < kMaxRunOutput) {
      res.Output.append(data.substr(0, kMaxRunOutput - res.Output.size()));
    }
  });
  auto code = proc.finish();
  // A timeout is reported in preference to a wait error or an exit status. Only a nonzero exit
  // code becomes "exit status N".
  if (timedOut) {
    res.TimedOut = true;
    res.Err = "timed out after " + textutil::FormatDuration(limit);
  } else if (!code) {
    res.Err = code.error().text();
  } else if (*code != 0) {
    res.Err = fmt::format("exit status {}", *code);
  }
  return res;
}

bool notAnExecutable(std::string_view runErr, std::string_view output) {
  // The match ignores ASCII case over output plus error. ToLowerASCII changes only ASCII letters,
  // so the non-ASCII phrases must appear exactly as written.
  const std::string t = textutil::ToLowerASCII(classifyText(runErr, output));
  return std::any_of(kNotRunnable.begin(), kNotRunnable.end(),
                     [&](std::string_view p) { return t.contains(p); });
}

bool denied(std::string_view runErr, std::string_view output) {
  const std::string raw = classifyText(runErr, output);
  const std::string t = textutil::ToLowerASCII(raw);
  // The non-ASCII phrase is searched in the raw text, before any lowering.
  return t.contains("access is denied") || t.contains("permission denied") ||
         raw.contains("拒绝访问");
}

// Puts two spaces at the start and after every newline: "a\nb" becomes "  a\n  b". A trailing
// newline leaves two trailing spaces.
std::string indent(std::string_view text) {
  std::string out = "  ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

// Drops the CR of each CRLF pair while keeping a lone CR, splits on LF, and keeps n lines plus
// "..." when there are more. For example, 8 lines with n = 6 give 6 lines and then "...". Empty
// text gives one empty line, so the result is "".
std::string firstLines(std::string_view text, std::size_t n) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    s += text[i];
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.size() > n) {
    lines.resize(n);
    lines.emplace_back("...");
  }
  return textutil::Join(lines, "\n");
}

// Order of checks: the probe setup, where failure yields "" (reported as no problem); the syntax
// check, which on success leads to the link check; then a file that cannot run; then denied
// access; then the compiler's own output; and last a silent failure, explained by missing DLLs,
// shadowed system copies, tool library problems or a general hint.
std::string cppToolchainProblemWithin(const std::string& compiler, const EnvList& env,
                                      std::chrono::nanoseconds limit) {
  if (compiler.empty()) return "";
  ProbeDir pd;
  if (!pd.ok()) return "";

  auto syn = runLimited({compiler, "-fsyntax-only", pd.source()}, env, limit);
  if (syn.Err.empty()) return probeLink(compiler, pd, env, extraDllDirs(compiler), limit);

  const std::string out = trimmed(syn.Output);
  const std::string& err = syn.Err;
  if (notAnExecutable(err, syn.Output)) {
    return fmt::format(
        "the file {} is not a runnable {} any more ({}).\n"
        "  {} to load it: the image is damaged, replaced or of another architecture. Compare it "
        "with the file in the installation it came from (size and hash), remove the copy and use that "
        "installation instead - a security suite that quarantines executables leaves exactly such a "
        "placeholder.",
        compiler, kNotRunnableWhat, err, kRefusesToLoad);
  }
  if (denied(err, syn.Output)) {
    return "the C++ compiler " + platform::baseName(compiler) + " was denied access:\n" + indent(firstLines(out, 3)) +
           "\n  the operating system refused the operation, which is an environment problem: check the file "
           "permissions of the compiler directory (a copy made outside the normal installer can end up with "
           "ACLs that only Administrators may use), Windows Defender's Controlled folder access for the build "
           "directory, and whether the antivirus blocks the compiler's child processes (cc1plus/as/ld)";
  }
  if (!out.empty()) {
    return "the C++ compiler " + platform::baseName(compiler) + " cannot build a trivial program:\n" +
           indent(firstLines(out, 6));
  }
  // The full compiler path and command are quoted so the same run can be repeated by hand in a
  // shell.
  std::string text = "the C++ compiler " + compiler + " fails without printing anything (" + err + ")" +
                     ", running: " + compiler + " -fsyntax-only " + pd.source() + "." +
                     "\n  the same command by hand in a shell shows what its child processes do";
  if (auto missing = MissingCompilerDLLs(compiler); !missing.empty()) {
    return text + "\n  its runtime libraries are missing from " + dirName(compiler) + ": " +
           textutil::Join(missing, ", ") +
           "\n  a compile needs them (the g++ driver alone starts without them, "
           "which is why --version works); install msys2's mingw-w64-ucrt-x86_64-gcc or copy them in";
  }
  // Both later checks use the same list of extra folders, so it is computed only once.
  const auto dirs = extraDllDirs(compiler);
  if (auto shadowed = ShadowedToolchainDlls(compiler, dirs, SystemDirectory()); !shadowed.empty()) {
    return text + "\n  a copy in the system directory is loaded before the one that came with the compiler:\n" +
           linesIndented(shadowed) +
           "\n  Windows searches its own directories before PATH, so that copy wins; it does not belong to "
           "Windows, so move it aside (rename it, keep a copy) and the compiler finds its own again";
  }
  if (auto problems = ToolchainDllProblems(compiler, dirs); !problems.empty()) {
    return text + "\n  the tools of the compiler are missing libraries:\n" + linesIndented(problems);
  }
  return text +
         "\n  check that the compiler directory is complete: cc1plus under lib/gcc/<target>/<version>/ "
         "and the headers (for msys2 copy the whole ucrt64 directory, not just bin)";
}

std::string CppToolchainProblemEnv(const std::string& compiler, const EnvList& env) {
  // Each run gets the 60 s limit, so a hanging compiler can cost up to two minutes: one syntax run
  // and one link run.
  return cppToolchainProblemWithin(compiler, env, kCompilerRunLimit);
}

std::string CppToolchainProblem(const std::string& compiler) {
  return CppToolchainProblemEnv(compiler, {});
}

VerboseRun RunCompilerVerbose(const std::string& compiler, const std::vector<std::string>& args,
                              const EnvList& env) {
  if (compiler.empty()) return {};
  std::vector<std::string> argv{compiler};
  argv.insert(argv.end(), args.begin(), args.end());
  // Uses the longer 180 s limit for every verbose run, whatever the arguments.
  auto r = runLimited(argv, env, kRuntimeCheckLimit);
  return VerboseRun{std::move(r.Output), std::move(r.Err)};
}

std::vector<std::string> VerilatorRuntimeArguments(const std::string& verilatorRoot) {
  const fs::path inc = fs::path(verilatorRoot) / "include";
  return {
      "-fsyntax-only",
      "-std=c++17",
      "-I" + platform::cleanPath(inc).string(),
      "-I" + platform::cleanPath(inc / "vltstd").string(),
      platform::cleanPath(inc / "verilated.cpp").string(),
  };
}

// Returns "" without running anything when either path is empty or include/verilated.cpp is
// missing. The checks then follow the same order as cppToolchainProblemWithin, but quote up to 8
// output lines and skip the shadowing and tool checks.
std::string verilatorRuntimeProblemWithin(const std::string& compiler, const std::string& root,
                                          const EnvList& env, std::chrono::nanoseconds limit) {
  if (compiler.empty() || root.empty()) return "";
  if (!fileExists(fs::path(root) / "include" / "verilated.cpp")) return "";
  std::vector<std::string> argv{compiler};
  for (auto& a : VerilatorRuntimeArguments(root)) argv.push_back(a);
  auto r = runLimited(argv, env, limit);
  if (r.Err.empty()) return "";
  const std::string out = trimmed(r.Output);
  const std::string& err = r.Err;
  if (notAnExecutable(err, r.Output)) {
    return fmt::format("the file {} is not a runnable {} any more ({}): "
                       "remove the copy and use the installation it came from",
                       compiler, kNotRunnableWhat, err);
  }
  if (denied(err, r.Output)) {
    return "the C++ compiler cannot build verilator's runtime source:\n" + indent(firstLines(out, 4)) +
           "\n  access was denied: check the permissions of the compiler and the build directory, Defender's "
           "Controlled folder access and the antivirus settings";
  }
  if (!out.empty()) {
    return "the C++ compiler cannot build verilator's runtime source:\n" + indent(firstLines(out, 8));
  }
  if (auto missing = MissingCompilerDLLs(compiler); !missing.empty()) {
    return "the C++ compiler cannot build verilator's runtime source (" + err +
           ") and its runtime libraries are missing beside it: " + textutil::Join(missing, ", ") +
           "\n  install msys2's mingw-w64-ucrt-x86_64-gcc (or copy those DLLs into " + dirName(compiler) + ")";
  }
  return "the C++ compiler " + platform::baseName(compiler) + " fails on verilator's runtime source and prints nothing (" +
         err +
         "). Check the compiler installation and whether security software blocks its child processes; "
         "running the same command by hand with -v shows what it does.";
}

std::string VerilatorRuntimeProblem(const std::string& compiler, const std::string& verilatorRoot,
                                    const EnvList& env) {
  return verilatorRuntimeProblemWithin(compiler, verilatorRoot, env, kRuntimeCheckLimit);
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // File names: no separator inside, case folded where the file system does.
  return textutil::GlobMatch(pattern, name, {.separator = 0, .foldCase = kWin, .bangNegates = true});
}

// Only the file-name part is treated as a pattern. A missing or unreadable folder, or a wildcard
// in the folder part, ends the listing early and gives false.
bool hasGlobMatch(const std::string& pathOrPattern) {
  if (pathOrPattern.find_first_of("*?[") == std::string::npos) return fileExists(pathOrPattern);
  const fs::path p(pathOrPattern);
  const std::string pattern = p.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (wildcardMatch(pattern, it->path().filename().string())) return true;
  }
  return false;
}

// Each of the eight patterns is tested on its own. For example, a folder holding only
// libstdc++-6.dll returns the other seven patterns.
std::vector<std::string> missingDLLsIn(const std::string& dir) {
  std::vector<std::string> out;
  for (auto pat : kRuntimeDLLPatterns) {
    if (!hasGlobMatch((fs::path(dir) / pat).string())) out.emplace_back(pat);
  }
  return out;
}

std::vector<std::string> MissingCompilerDLLs(const std::string& compiler) {
  if (compiler.empty()) return {};
  // Resolved at compile time: off Windows the DLL search is never compiled in.
  if constexpr (!kWin) {
    return {};
  } else {
    return missingDLLsIn(dirName(compiler));
  }
}

std::vector<std::string> CompilerCandidates(const std::string& programDir) {
  const std::string gxx = "g++" + std::string(platform::exeSuffix());
  std::vector<std::string> list;
  if (!programDir.empty()) {
    const fs::path tools = fs::path(programDir) / "tools";
    std::vector<std::string> one;
    std::vector<std::string> two;
    // "one" collects tools/<a>/bin/g++ and "two" collects tools/<a>/<b>/bin/g++. Every entry of
    // "one" is offered before any entry of "two", each group in byte order of the full path.
    for (const auto& a : subfolders(tools)) {
      one.push_back((tools / a / "bin" / gxx).string());
      for (const auto& b : subfolders(tools / a)) two.push_back((tools / a / b / "bin" / gxx).string());
    }
    for (auto* group : {&one, &two}) {
      std::sort(group->begin(), group->end());
      for (const auto& c : *group) offerCandidate(list, c);
    }
  }
  for (const auto& root : MsysRoots()) {
    for (std::string_view sub : {"ucrt64", "mingw64", "clang64"}) {
      offerCandidate(list, joinPathRules(root, {sub, "bin", gxx}, kWin));
    }
  }
  // The g++ found on PATH is offered last, so a copy already listed from the tools or MSYS2
  // folders keeps its earlier place.
  if (auto onPath = platform::findExecutable(gxx)) offerCandidate(list, onPath->string());
  return list;
}

// Nothing changes without a Set, without a probe, or without a "gxx" tool that has a path, and
// nothing changes if that compiler passes the probe. Candidates are then probed one by one in
// CompilerCandidates order, which can take a full probe per candidate. The failed path itself is
// skipped.
std::string RecoverCompiler(Set* set, const std::string& programDir, const CompilerProbe& probe) {
  if (!set || !probe) return "";
  auto it = set->Tools.find("gxx");
  if (it == set->Tools.end() || it->second.Path.empty()) return "";
  const std::string failed = it->second.Path;
  if (probe(failed).empty()) return "";
  for (const auto& cand : CompilerCandidates(programDir)) {
    if (platform::samePath(cand, failed)) continue;
    if (!probe(cand).empty()) continue;
    // Only the first candidate that passes is written into the Tool. When none passes, the Tool
    // stays untouched and "" is returned.
    Tool& t = it->second;
    t.Path = cand;
    // The version line shown beside the path must be the new compiler's.
    t.Version = versionOf(cand, "--version");
    t.Note = "the compiler at " + failed + " cannot build a program here; using " + cand + " instead";
    return cand;
  }
  return "";
}

Expected<std::vector<CxxProbeResult>> RunCxxProbeSteps(const std::string& compiler, const EnvList& env) {
  if (compiler.empty()) return failf("no compiler given");
  ProbeDir pd;
  if (!pd.ok()) return fail(pd.error());
  std::vector<CxxProbeResult> out;
  // Each step runs whatever the outcome of the step before, under its own 60 s limit. The results
  // keep the order of the calls.
  auto step = [&](std::string label, std::vector<std::string> args) {
    std::vector<std::string> argv{compiler};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = runLimited(argv, env, kCompilerRunLimit);
    out.push_back(CxxProbeResult{std::move(label), std::move(args), std::move(r.Output), std::move(r.Err)});
  };
  step("version", {"--version"});
  step("syntax check", {"-v", "-fsyntax-only", pd.source()});
  // The link writes the probe program into the probe folder, which is removed with everything in
  // it when the function returns.
  step("link", {"-v", "-o", pd.program(), pd.source()});
  return out;
}

std::vector<CxxProbeResult> RunCxxProbe(const std::string& compiler, const EnvList& env) {
  // Drops the setup error: a probe folder that could not be made shows up only as an empty list.
  return RunCxxProbeSteps(compiler, env).value_or(std::vector<CxxProbeResult>{});
}

}  // namespace tarn::tools
