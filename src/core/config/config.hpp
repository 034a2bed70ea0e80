#pragma once
// The user configuration shared by tarnwick and tarnctl: one JSON file,
// "tarnwick.json", read over the defaults, repaired, and written back.
//
// The keys, value forms and defaults are an external format (both programs,
// older releases and users' own edits meet in this file). The module keeps no
// state: every operation works on the record or paths it is given.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/textutil/error.hpp"

namespace tarn::config {

namespace fs = std::filesystem;

using TextMap = std::map<std::string, std::string>;
using ListMap = std::map<std::string, std::vector<std::string>>;

// File names: the current one, and the one of an older release that is still
// read (and written back only when the configuration was loaded from it).
inline constexpr std::string_view kFileName = "tarnwick.json";
inline constexpr std::string_view kLegacyFileName = "brackwell.json";

// ---- Build backends -----------------------------------------------------------
inline constexpr std::array<std::string_view, 2> kBackends{"iverilog", "verilator"};
// True for exactly one of kBackends (case counts).
bool IsBackend(std::string_view name);
// One "--args" value as the engine or backend `name` reads it: a value that
// begins with a known engine or backend name (blanks around it do not count)
// and "=" is for that one only, which gets the text after the "=" trimmed;
// any other value is for every name, as it stands. Nothing when the value
// is meant for another name.
std::optional<std::string> ArgsValueFor(std::string_view value, std::string_view name);

// ---- Lint engines -------------------------------------------------------------
// Views of the engine table (core/engines).
// True for exactly one engine name (case counts).
bool IsLintEngine(std::string_view name);
// The engines run when nothing names any: verilator, verible, slang
// (iverilog lints only when it is named).
std::vector<std::string> DefaultLintEngines();
// Every engine in run order: the defaults, then iverilog.
std::vector<std::string> LintEnginesInRunOrder();
// "unknown engine %q (iverilog, verilator, verible, slang)".
Error UnknownEngineError(std::string_view name);

struct Toolchains {
  std::string MSYS2;  // "msys2": MSYS2 installation folder
  std::string Git;    // "git": Git for Windows folder
};

// Seconds per lint engine when nothing else is set.
inline constexpr std::int64_t kDefaultLintTimeoutSec = 120;

struct Lint {
  // "engines": engine names in run order; never empty after loading.
  std::vector<std::string> Engines = DefaultLintEngines();
  TextMap Args;                    // "args": engine name -> extra argument text
  bool AutoAfterChange = true;     // "autoAfterChange"
  bool DirectoryRecursive = false; // "directoryRecursive"
  std::int64_t TimeoutSec = kDefaultLintTimeoutSec;  // "timeoutSec": seconds per engine
};

struct Format {
  std::int64_t Indent = 2;         // "indent": 2 or 4
  std::int64_t ColumnLimit = 100;  // "columnLimit"
  bool Backup = true;              // "backup"
  bool PreviewDiff = false;        // "previewDiff"
  bool Recursive = false;          // "recursive"
};

struct Todo {
  std::vector<std::string> Keywords{"TODO", "FIXME", "XXX", "HACK", "NOTE"};  // "keywords"
  bool CaseSensitive = true;   // "caseSensitive"
  bool CommentsOnly = true;    // "commentsOnly"
  bool Recursive = false;      // "recursive"
};

struct Editor {
  std::string Command = "code";  // "command" (empty: the launcher uses "code")
  // "args": argument templates (see ExpandEditorArgs). Absent (null in the
  // file) becomes the defaults when loading; a present empty list stays empty.
  std::optional<std::vector<std::string>> Args = std::vector<std::string>{"-g", "{file}:{line}"};
};

struct Obfuscate {
  bool PreserveInterface = false;  // "preserveInterface"
};

struct Source {
  bool Highlight = true;  // "highlight"
};

struct Browser {
  std::string Filter = "hdl";  // "filter": "hdl", "all" or "allHidden"
};

struct UI {
  std::string FontName = "Segoe UI";  // "fontName"
  std::int64_t FontSize = 9;          // "fontSize"
};

struct Window {
  std::int64_t Width = 1180;            // "width"
  std::int64_t Height = 760;            // "height"
  std::int32_t LeftSplitter = 300;      // "leftSplitter"
  std::int32_t BottomSplitter = 200;    // "bottomSplitter"
  std::int32_t RightSplitter = 320;     // "rightSplitter"
  bool ShowSourceView = true;           // "showSourceView"
  bool ShowConfigPanel = true;          // "showConfigPanel"
  std::int32_t ProblemsTabIndex = 0;    // "problemsTabIndex"
};

// Field order is the key order of the written file. Sub-record types are
// named with "config::" here because each field carries its type's name.
struct Config {
  std::string Workdir;             // "workdir": working folder of the window
  std::string Backend = "iverilog";  // "backend": "iverilog" or "verilator"
  TextMap Tools;                   // "tools": tool key -> executable or its folder
  // "env": tool key or engine name -> NAME=value entries for that tool's runs.
  // Absent by default (written as null).
  std::optional<ListMap> Env;
  config::Toolchains Toolchains;           // "toolchains"
  TextMap BackendArgs{{"iverilog", "-g2012 -Wall"}, {"verilator", "--timing --trace"}};  // "backendArgs"
  config::Lint Lint;                       // "lint"
  config::Format Format;                   // "format"
  config::Todo Todo;                       // "todo"
  std::optional<std::vector<std::string>> Filelist;   // "filelist": compile file list (absent: null)
  std::optional<std::vector<std::string>> OpenFiles;  // "openFiles": files open in source tabs
  config::Editor Editor;                   // "editor"
  config::Obfuscate Obfuscate;             // "obfuscate"
  config::Source Source;                   // "source"
  config::Browser Browser;                 // "browser"
  config::UI UI;                           // "ui"
  config::Window Window;                   // "window"
  std::int64_t PollSeconds = 2;    // "pollSeconds": 0 turns change polling off
  bool SaveLogs = true;            // "saveLogs"

  // Writes the record as it stands (no repair) to `path`: two-blank
  // indentation, a final newline, parent folders created (0755). The text goes
  // to a temporary file beside the target which then replaces it by a rename
  // (the old file's permission bits kept, a symbolic link written through to
  // its target), so an interrupted write never leaves half a file; where no
  // temporary file can be made in that folder the file is rewritten in place
  // (0644 for a new file). An existing file we may not write is an error and
  // stays untouched. An empty path fails with "invalid argument".
  Expected<void> Save(const fs::path& path) const;

  // Entries trimmed of surrounding white space; empty when there is none.
  std::string BackendArgsFor(std::string_view backend) const;
  std::string LintArgsFor(std::string_view engine) const;
  std::string ToolOverride(std::string_view toolKey) const;
  // The env list of a tool key or engine name as stored (not a copy), or null
  // when the key is empty or has no list.
  const std::vector<std::string>* EnvFor(std::string_view key) const;
};

// Same as Config::EnvFor, also accepting no configuration at all.
const std::vector<std::string>* EnvFor(const Config* c, std::string_view key);

// A record holding the defaults.
Config Default();

// The per-user file: <user configuration folder>/tarnwick.json, where that
// folder is platform::userConfigDir(). Empty when no such folder is known.
fs::path UserPath();

// Files to try, in order: <programDir>/tarnwick.json, UserPath(),
// <programDir>/brackwell.json, <folder of UserPath()>/brackwell.json; entries
// whose base is unknown (empty) are left out.
std::vector<fs::path> Candidates(const fs::path& programDir);

struct LoadResult {
  Config config;                // repaired file contents, or the defaults
  fs::path path;                // the file read; kept when it failed to parse
  std::optional<Error> error;   // read or parse error
  // The file the error is about: `path` after a parse error, the candidate
  // that could not be read (a folder of that name, say) after a read error,
  // which `path` leaves empty so nothing is ever saved there.
  fs::path errorPath;
  // The file at `path` exists but is not a valid configuration. Saving over it
  // would throw away the user's text; see SaveRefusal.
  bool parseFailed = false;
};

// Reads the first candidate that exists over the defaults and repairs it.
// - none exists: defaults, empty path, no error;
// - one cannot be read (other than not existing): defaults, empty path, the
//   error, and no later candidate is tried;
// - it does not parse: defaults, its path, the error, parseFailed.
LoadResult Load(const fs::path& programDir);

// Reads one file over the defaults (no search). A missing file is an error.
LoadResult LoadFile(const fs::path& path);

// Parses configuration text over the defaults and repairs it.
Expected<Config> Parse(std::string_view text);

// Where to write: the loaded path when there is one; else the program
// folder's tarnwick.json when it exists as a file or the folder is writable;
// else UserPath().
fs::path SavePath(const fs::path& programDir, const fs::path& loadedPath);

// Guard for callers about to save: an error when `target` is the file that
// failed to parse at load time (writing the defaults over it would destroy the
// user's configuration), nothing otherwise. The caller shows the error and
// does not save.
Expected<void> SaveRefusal(const LoadResult& loaded, const fs::path& target);

// The JSON text Save writes (without touching the file system).
Expected<std::string> Encode(const Config& c);

// Repairs out-of-range values in place (what Load applies after reading):
// every value that breaks a Rule gets the rule's repair.
void Normalize(Config& c);

// One repair rule of the load, named by the dotted key of the value it
// checks. `config set` refuses a value that breaks the rule of its key with
// the rule's text, so a setting never silently fails to take effect.
struct Rule {
  std::string_view Key;      // "format.indent"
  std::string_view Expects;  // what the value must be: "2 or 4"
  bool (*Holds)(const Config&);
  void (*Repair)(Config&);
};
// The rules in the order Normalize applies them.
std::span<const Rule> Rules();
// The first rule of `key` that `c` breaks; null when it holds them all.
const Rule* BrokenRule(const Config& c, std::string_view key);

// The argument list for opening `file` at `line` in the external editor:
// placeholders {relfile} {name} {dir} {file} {path} {line} replaced in each
// template; a template holding a blank or tab is split into several
// arguments by quotes only (no backslash escapes); arguments that come out
// empty are dropped unless there is only one.
std::vector<std::string> ExpandEditorArgs(const std::vector<std::string>& templates,
                                          std::string_view file, std::int64_t line,
                                          const fs::path& workdir);

}  // namespace tarn::config
