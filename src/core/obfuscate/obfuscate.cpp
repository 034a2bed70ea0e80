// Obfuscation and restore around the Verible obfuscator.
#include "core/obfuscate/obfuscate.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/runner/proc.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::obfuscate {

namespace fs = std::filesystem;

namespace {

// Compared with the lower-cased extension, so ".SV" and ".Vh" match as well.
constexpr std::array<std::string_view, 4> kExtensions{".v", ".sv", ".vh", ".svh"};

constexpr std::string_view kToolMissing =
    "verible-verilog-obfuscate was not found.\n\nPut the verible release next to the program "
    "(tools/verible/) and run Tools -> Toolchain Status.";

std::string lastElement(std::string_view path) { return fs::path(path).filename().string(); }

// From the last "." of the last element; empty when it has none.
std::string extensionOf(std::string_view path) {
  std::string name = lastElement(path);
  // Example: "a.v.bak" gives ".bak", so it is not a Verilog source.
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The last element minus its extension: "top.SV" gives "top", and "noext" stays "noext".
std::string stemOf(std::string_view path) {
  std::string name = lastElement(path);
  return name.substr(0, name.size() - extensionOf(path).size());
}

// `name` in the cleaned folder of `path`; a bare name stays bare.
std::string besideCleaned(std::string_view path, const std::string& name) {
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) return name;
  // Example: "/a/./b/top.SV" has the parent "/a/./b", which normalises to "/a/b"; "a/../y.svh"
  // normalises to "." and so yields the bare name.
  dir = dir.lexically_normal();
  std::string d = dir.string();
  if (d.empty() || d == ".") return name;
  // Drops a trailing separator left by the normalising, but keeps a lone root "/".
  if (d.size() > 1 && (d.back() == '/' || (platform::kWindows && d.back() == '\\'))) d.pop_back();
  return (fs::path(d) / name).string();
}

// Exists and is not a folder; any error of the query counts as missing.
bool fileExists(const std::string& p) { return platform::fileExists(p); }

// Splits on LF, trims each line and drops blank ones: "  note one \n\n" gives only "note one".
std::vector<std::string> warningLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    auto line = textutil::TrimSpace(text.substr(start, nl == std::string_view::npos ? std::string_view::npos
                                                                                    : nl - start));
    if (!line.empty()) out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// What the tool wrote: its standard output (the new file's text) and the
// warning lines of its error output.
struct Streamed {
  std::string text;
  std::vector<std::string> warnings;
};

// Runs the tool as a plain child process (not a runner job: no time limit,
// no cancellation) with `input` on its standard input; its standard output
// is collected for the caller to write.
Expected<Streamed> stream(const std::string& tool, const std::vector<std::string>& args, const std::string& input,
                          const std::vector<std::string>& env) {
  // The input is read here and fed on standard input, so the tool is not given its path.
  auto text = platform::readFile(input);
  if (!text) return fail(text.error());

  runner::detail::ProcSpec procSpec;
  procSpec.argv.push_back(tool);
  procSpec.argv.insert(procSpec.argv.end(), args.begin(), args.end());
  // An empty env inherits the current environment; a non-empty one replaces it whole.
  procSpec.env = env.empty() ? platform::currentEnvironment() : env;
  procSpec.feedStdin = true;
  procSpec.stdinText = std::move(*text);

  Streamed out;
  std::string errText;
  std::optional<Error> runErr;
  {
    runner::detail::Proc proc;
    if (auto sp = proc.spawn(procSpec); !sp) {
      runErr = sp.error();
    } else {
      // Each stream has its own reader thread; each writes only its own sink.
      proc.startIO([&](int s, std::string_view data, bool) { (s == 0 ? out.text : errText).append(data); });
      // finish waits for the exit. An interruption is checked first, so it is reported as such
      // rather than through the exit code.
      auto code = proc.finish();
      if (proc.interrupted()) {
        runErr = Error("interrupted", std::make_error_code(std::errc::interrupted));
      } else if (!code) {
        runErr = code.error();
      } else if (*code != 0) {
        runErr = errorf("exit status {}", *code);
      }
    }
  }

  // The message is "<tool file name> failed: <reason>", followed after a blank line by the trimmed
  // error output when there is any. Example: "loud-fail failed: exit status 1\n\nfirst problem
  // \nsecond".
  if (runErr) {
    std::string name = lastElement(tool);
    auto trimmed = textutil::TrimSpace(errText);
    if (trimmed.empty()) return fail(runErr->wrap(name + " failed"));
    return fail(Error(fmt::format("{} failed: {}\n\n{}", name, runErr->text(), trimmed), runErr->cause));
  }
  // Warnings come only from a successful run; a failed run puts its error output into the message
  // instead.
  out.warnings = warningLines(errText);
  return out;
}

// The output file is replaced, never truncated in place: a write-protected
// file or one whose owner could not be kept stays as it is.
std::optional<Error> refuseToReplace(const std::string& out) {
  if (auto ok = platform::checkReplaceable(out); !ok) return ok.error().wrap("writing failed");
  return std::nullopt;
}

// Errors are ignored, including a missing file, because cleanup runs whether or not the tool got
// as far as creating it.
void removeQuietly(const std::string& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Zero when the size cannot be read.
std::int64_t sizeOf(const std::string& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(n);
}

}  // namespace

bool IsVerilogSource(std::string_view path) {
  std::string ext = textutil::ToLowerASCII(extensionOf(path));
  for (auto e : kExtensions) {
    if (ext == e) return true;
  }
  return false;
}

std::string ObfuscatedPath(std::string_view path) {
  return besideCleaned(path, stemOf(path) + "_obf" + extensionOf(path));
}

// Unlike the other two names, the folder is kept as given, not cleaned: "/a/./b/top.SV" gives
// "/a/./b/top.map".
std::string MapPath(std::string_view path) {
  std::string p(path);
  return p.substr(0, p.size() - extensionOf(path).size()) + ".map";
}

std::string RestoredPath(std::string_view path) {
  std::string stem = stemOf(path);
  // Only a lower-case "_obf" suffix is removed, and only once: "top_OBF.v" keeps its stem and
  // becomes "top_OBF_restored.v".
  if (stem.ends_with("_obf")) stem.resize(stem.size() - 4);
  return besideCleaned(path, stem + "_restored" + extensionOf(path));
}

Outcome Obfuscate(const std::string& tool, const std::string& source, const Options& opts,
                  const std::vector<std::string>& env) {
  Result r;
  r.In = source;
  r.Out = ObfuscatedPath(source);
  // The map belongs to the copy, so it is derived from r.Out, not from the source.
  r.Map = MapPath(r.Out);
  // Checks run in order: tool, extension, existence, existing map, replaceable output. The first
  // one that fails returns before anything is written.
  if (tool.empty()) return {r, Error(std::string(kToolMissing))};
  if (!IsVerilogSource(source)) {
    std::string list;
    for (auto e : kExtensions) list += (list.empty() ? "" : ", ") + std::string(e);
    return {r, errorf("{} does not look like a Verilog source ({})", lastElement(source), list)};
  }
  if (!fileExists(source)) return {r, errorf("the file does not exist: {}", source)};
  // An existing map is the only way to restore an earlier copy, so it is never overwritten.
  if (fileExists(r.Map)) {
    return {r, errorf("the translation map {} already exists.\n\nA copy obfuscated with it could not be "
                      "restored any more, so it is not replaced.\nMove or delete that file (and the copy "
                      "next to it) if you really want a new one.",
                      lastElement(r.Map))};
  }
  if (auto refused = refuseToReplace(r.Out)) return {r, std::move(*refused)};
  std::vector<std::string> args{"--save_map=" + r.Map};
  if (opts.PreserveInterface) args.push_back("--preserve_interface");
  auto w = stream(tool, args, source, env);
  if (!w) {
    // The tool writes the map itself through --save_map and may do so before failing, so both
    // files are removed.
    removeQuietly(r.Out);
    removeQuietly(r.Map);
    return {r, w.error()};
  }
  if (auto ok = platform::replaceFile(r.Out, w->text); !ok) {
    // A map without its copy restores nothing.
    removeQuietly(r.Map);
    return {r, ok.error().wrap("writing failed")};
  }
  r.Bytes = sizeOf(r.Out);
  r.Warnings = std::move(w->warnings);
  return {r, std::nullopt};
}

Outcome Restore(const std::string& tool, const std::string& obfuscated, const std::vector<std::string>& env) {
  Result r;
  r.In = obfuscated;
  r.Out = RestoredPath(obfuscated);
  r.Map = MapPath(obfuscated);
  // Restore checks no extension, only the copy and its map.
  if (tool.empty()) return {r, Error(std::string(kToolMissing))};
  if (!fileExists(obfuscated)) return {r, errorf("the file does not exist: {}", obfuscated)};
  if (!fileExists(r.Map)) {
    return {r, errorf("the translation map {} is missing.\n\nIt is written next to the obfuscated copy when "
                      "it is created ({}),\nso restoring needs that file to be back in the same folder.",
                      lastElement(r.Map), lastElement(obfuscated))};
  }
  if (auto refused = refuseToReplace(r.Out)) return {r, std::move(*refused)};
  auto w = stream(tool, {"--decode", "--load_map=" + r.Map}, obfuscated, env);
  if (!w) {
    // The map and the copy stay in place, so the restore can be tried again.
    removeQuietly(r.Out);
    return {r, w.error()};
  }
  if (auto ok = platform::replaceFile(r.Out, w->text); !ok) return {r, ok.error().wrap("writing failed")};
  r.Bytes = sizeOf(r.Out);
  r.Warnings = std::move(w->warnings);
  return {r, std::nullopt};
}

}  // namespace tarn::obfuscate
