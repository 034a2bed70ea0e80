// Command lines of the lint engines, backends, simulation and waveform viewer.
#include "core/tools/cmdline.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "core/config/config.hpp"
#include "core/platform/platform.hpp"
#include "core/tools/detect.hpp"
#include "core/textutil/textutil.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

// Path elements compare by the system's rule.
bool sameElement(const fs::path& a, const fs::path& b) {
  if constexpr (platform::kWindows) return textutil::EqualFoldASCII(a.string(), b.string());
  return a == b;
}

std::string joinPath(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / fs::path(name)).string();
}

std::string notFound(std::string_view tool) {
  return fmt::format("{} not found: set its path in Tools -> Toolchain", tool);
}

void addFiles(Args& args, const Args& files) {
  for (const auto& f : files) args.push_back(pathArg(f));
}

// Verilator hands C and C++ sources, objects and libraries on its command
// line to make, whose recipes run through a shell: such a path must not
// hold anything that shell (or make) would read as syntax. The first such
// character, or 0 when the path is safe or no such file.
char shellSpecialInMakeInput(std::string_view arg) {
  if (arg.empty() || arg.front() == '-') return 0;
  static constexpr std::string_view kMakeInputs[] = {".c", ".cc", ".cpp", ".cxx", ".c++", ".o",
                                                     ".a", ".so", ".obj", ".lib", ".dll"};
  const std::string ext = textutil::ToLowerASCII(fs::path(arg).extension().string());
  if (std::ranges::find(kMakeInputs, ext) == std::end(kMakeInputs)) return 0;
  // Backslashes separate the folders of a Windows path.
  const std::string_view special = platform::kWindows ? " \t\r\n;&|<>()$`\"'*?[]#{}!%"
                                                      : " \t\r\n;&|<>()$`\\\"'*?[]#{}!%";
  const auto at = arg.find_first_of(special);
  return at == std::string_view::npos ? 0 : arg[at];
}

}  // namespace

Args ShellFields(std::string_view text) {
  Args out;
  std::string cur;
  bool started = false;
  char quote = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (quote == 0) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (started) {
          out.push_back(std::move(cur));
          cur.clear();
          started = false;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
        started = true;
      } else if (c == '\\' && i + 1 < n) {
        cur += text[++i];
        started = true;
      } else {
        cur += c;
        started = true;
      }
    } else if (c == quote) {
      quote = 0;
    } else if (quote == '"' && c == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      cur += text[++i];
    } else {
      cur += c;
    }
  }
  if (started) out.push_back(std::move(cur));
  return out;
}

std::string ShellJoin(const Args& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    const auto& a = args[i];
    if (!a.empty() && a.find_first_of(" \t\r\n\"'\\") == std::string::npos) {
      out += a;
      continue;
    }
    out += '"';
    for (char c : a) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string CommandLine(const Args& args) {
  static constexpr std::string_view kSpecial = " \t\"'$&|<>()^";
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    const auto& a = args[i];
    if (a.empty() || a.find_first_of(kSpecial) != std::string::npos) {
      out += '"';
      for (char c : a) {
        if (c == '"') out += '\\';
        out += c;
      }
      out += '"';
    } else {
      out += a;
    }
  }
  return out;
}

std::string RelForCmd(std::string_view base, std::string_view path) {
  if (base.empty()) return std::string(path);
  const fs::path b = fs::path(base).lexically_normal();
  const fs::path t = fs::path(path).lexically_normal();
  if (!sameElement(b.root_name(), t.root_name())) return std::string(path);
  if (b.has_root_directory() != t.has_root_directory()) return std::string(path);

  auto elements = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& e : p.relative_path())
      if (!e.empty() && e != ".") out.push_back(e);
    return out;
  };
  const auto be = elements(b);
  const auto te = elements(t);
  // Only a target inside the base has a relative form without "..".
  if (be.size() > te.size()) return std::string(path);
  for (std::size_t i = 0; i < be.size(); ++i)
    if (!sameElement(be[i], te[i])) return std::string(path);
  if (be.size() == te.size()) return ".";
  std::string out;
  for (std::size_t i = be.size(); i < te.size(); ++i) {
    if (te[i] == "..") return std::string(path);
    if (!out.empty()) out += '/';
    out += te[i].string();
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::span<const EngineInfo> EngineInfos() { return engines::All(); }

std::string EngineToolKey(std::string_view engine) {
  const EngineInfo* e = engines::Find(engine);
  return e ? e->ToolKey : std::string();
}

std::string BuiltBinaryName() { return "simV" + std::string(platform::exeSuffix()); }

bool hasLinkFlagsOverride(std::string_view extra) {
  auto fields = ShellFields(extra);
  return std::any_of(fields.begin(), fields.end(), [](const std::string& f) {
    return f.starts_with("-LDFLAGS") || f.starts_with("--ldflags");
  });
}

std::string pathArg(std::string_view path) {
  if (path.starts_with('-') && !fs::path(path).is_absolute()) return "./" + std::string(path);
  return std::string(path);
}

Expected<Args> LintCommand(std::string_view engine, const Set* set, const Args& files,
                           const std::string& workdir, const std::string& top,
                           std::string_view extra) {
  const EngineInfo* row = engines::Find(engine);
  if (row == nullptr) return failf("unknown lint engine {}", textutil::Quote(engine));
  if (!Found(set, row->ToolKey)) {
    // The message names the program the user looks for, not the tool key.
    const toolRow* program = findToolRow(row->ToolKey);
    return failf("{}", notFound(program && !program->Names.empty() ? program->Names.front() : row->ToolKey));
  }
  const Tool tool = Get(set, row->ToolKey);
  engines::Call call{tool.Path, tool.Version, workdir, top, ShellFields(extra), ShellFields(row->DefaultArgs)};
  Args args = row->Command(call);
  addFiles(args, files);
  return args;
}

Expected<CompileLine> CompileCommand(std::string_view backend, const Set* set, const Args& files,
                                     const std::string& workdir, const std::string& top,
                                     std::string_view extra) {
  const Args extraArgs = ShellFields(extra);
  CompileLine line;
  Args& args = line.Argv;
  if (backend == "verilator") {
    if (!Found(set, "verilator")) return failf("{}", notFound("verilator"));
    if (!Found(set, "make"))
      return failf(
          "verilator simulation needs GNU make, which was not found; install msys2 (pacman -S "
          "mingw-w64-ucrt-x86_64-make mingw-w64-ucrt-x86_64-gcc), put its bin directory on PATH, "
          "then check Tools -> Toolchain Status");
    for (const Args* list : {&files, &extraArgs}) {
      for (const auto& a : *list) {
        if (const char c = shellSpecialInMakeInput(a)) {
          return failf(
              "verilator cannot build {}: make passes that path to a shell, which would read the {} in it as "
              "part of a command; rename it or move it to a folder whose name has no such character",
              a, textutil::Quote(std::string(1, c)));
        }
      }
    }
    const std::string buildDir = joinPath(workdir, kVerilatorBuildDir);
    args.push_back(Get(set, "verilator").Path);
    // The build folder is named relative to the working folder the job runs
    // in: Verilator starts make on it through a shell, so no folder name of
    // the user's may reach that command line.
    engines::AddAll(args, {"--binary", "--timing", "-j", "0", "--Mdir", std::string(kVerilatorBuildDir), "--trace",
                  "--trace-structs", "-o", "simV"});
    engines::AddInclude(args, workdir);
    if (!top.empty()) engines::AddAll(args, {"--top-module", top});
    // MinGW links a GUI program unless told otherwise; the model must write
    // to the console it was started from. Other systems have no such flag.
    if (platform::kWindows && !hasLinkFlagsOverride(extra)) engines::AddAll(args, {"-LDFLAGS", "-mconsole"});
    engines::AddAll(args, extraArgs);
    addFiles(args, files);
    line.Output = joinPath(buildDir, BuiltBinaryName());
    return line;
  }
  if (!Found(set, "iverilog")) return failf("{}", notFound("iverilog"));
  line.Output = joinPath(workdir, "sim.vvp");
  args.push_back(Get(set, "iverilog").Path);
  engines::AddAll(args, {"-o", pathArg(line.Output)});
  engines::AddInclude(args, workdir);
  if (extraArgs.empty())
    engines::AddAll(args, {"-g2012", "-Wall"});
  else
    engines::AddAll(args, extraArgs);
  addFiles(args, files);
  return line;
}

Expected<Args> SimulateCommand(std::string_view backend, const Set* set,
                               const std::string& workdir) {
  if (backend == "verilator") {
    return Args{pathArg(joinPath(joinPath(workdir, kVerilatorBuildDir), BuiltBinaryName()))};
  }
  if (!Found(set, "vvp")) return failf("{}", notFound("vvp"));
  // -n: non-interactive. A bench that ends in $stop (or a Ctrl-C that
  // reaches vvp) would otherwise open vvp's interactive prompt and wait there
  // on an input nobody types, until the time limit; with -n both end the run
  // as $finish does.
  return Args{Get(set, "vvp").Path, "-n", pathArg(joinPath(workdir, "sim.vvp"))};
}

Expected<Args> WaveformCommand(const Set* set, const std::string& waveFile) {
  if (!Found(set, "gtkwave"))
    return failf("gtkwave not found: install it or set its path in Tools -> Toolchain");
  return Args{Get(set, "gtkwave").Path, pathArg(waveFile)};
}

}  // namespace tarn::tools
