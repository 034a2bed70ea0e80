// The inputs of a build: backend and its extra arguments, the compile file
// list, the working folder and the top module. Every change is mirrored into
// the configuration at once (so saving keeps it), logged, and pushed to the
// window's views.
#include <filesystem>

#include "core/hdl/hdl.hpp"
#include "core/platform/platform.hpp"
#include "core/textutil/textutil.hpp"
#include "core/tools/cmdline.hpp"
#include "tarnwick/app/app.hpp"

namespace tarn::app {

namespace fs = std::filesystem;

// Any configured value other than the exact lowercase word "verilator" selects iverilog, so
// callers only ever see one of these two names; the tests show "Verilator" falling back to
// iverilog.
std::string App::Backend() const { return cfg()->Backend == "verilator" ? "verilator" : "iverilog"; }

// Asks the tool set about the current backend and reduces the answer to one of three texts: "not
// found", "found" when the tool exists but gave no version text, or the version text itself.
// SetBackend puts this into its log line.
std::string App::backendVersion() const {
  const tools::Tool t = tools()->Get(Backend());
  if (!t.Found) return "not found";
  return t.Version.empty() ? "found" : t.Version;
}

// Arguments are kept per backend, so switching backend brings back that backend's own arguments.
// The tests show " -Wall " stored and "-Wall" returned, so the spaces around the text do not reach
// the caller.
std::string App::Args() const { return cfg()->BackendArgsFor(Backend()); }

void App::SetArgs(const std::string& text) {
  const std::string backend = Backend();
  // The backend is read before the edit, so the text is filed under the backend selected now. The
  // raw text, spaces included, is what the configuration keeps.
  editCfg([&](config::Config& c) { c.BackendArgs[backend] = text; });
}

void App::SetBackend(const std::string& name) {
  assertUi();
  // The name is normalised the same way as Backend(). If that already matches the configuration,
  // nothing is written, logged or refreshed, and applyConfig is not called.
  const std::string wanted = name == "verilator" ? "verilator" : "iverilog";
  if (wanted == cfg()->Backend) return;
  editCfg([&](config::Config& c) { c.Backend = wanted; });
  logf("Backend", "switched to {} ({})", wanted, backendVersion());
  // applyConfig reloads the window's controls from the configuration, which now also holds the new
  // backend's arguments. It is skipped when no window is attached.
  if (form_ != nullptr) form_->applyConfig();
}

bool App::AddFile(const std::string& path) {
  assertUi();
  // Duplicates are found with samePath rather than string equality. "src//./top.v" and
  // "src/x/../top.v" match "src/top.v", while "src/Top.v" counts as another file. A duplicate
  // returns false without logging or touching the views.
  for (const auto& f : filelist_) {
    if (samePath(f, path)) return false;
  }
  filelist_.push_back(path);
  logf("Filelist", "added {}", path);
  // The result is ignored: a path that is not UTF-8 is still added and used. Only a log line says
  // that it will not be saved.
  rememberable("file", path);
  afterFilelistChange();
  return true;
}

void App::RemoveFile(std::ptrdiff_t index) {
  assertUi();
  // An index that is negative or past the end is ignored silently, with no log line and no view
  // refresh.
  if (index < 0 || static_cast<std::size_t>(index) >= filelist_.size()) return;
  const std::string removed = filelist_[static_cast<std::size_t>(index)];
  filelist_.erase(filelist_.begin() + index);
  logf("Filelist", "removed {}", removed);
  afterFilelistChange();
}

Expected<void> App::DeleteEntry(const std::string& path, bool isFolder) {
  assertUi();
  // If the removal fails, its error goes straight back to the caller before any log line or list
  // change.
  if (auto gone = platform::removePath(path, isFolder); !gone) return gone;
  logf("Delete", "{}", path);
  // Only an entry that names the deleted path itself leaves the list. Entries inside a deleted
  // folder are not matched and stay.
  for (std::size_t i = 0; i < filelist_.size(); ++i) {
    if (samePath(filelist_[i], path)) {
      RemoveFile(static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return {};
}

void App::ClearFiles() {
  assertUi();
  // Clearing an empty list writes no configuration, logs nothing and refreshes nothing.
  if (filelist_.empty()) return;
  filelist_.clear();
  log("Filelist", "cleared");
  afterFilelistChange();
}

void App::rememberInputs(config::Config& c) const {
  // A folder that cannot be stored leaves the last one that could.
  if (textutil::IsValidUTF8(dir_)) c.Workdir = dir_;
  std::vector<std::string> files;
  for (const auto& f : filelist_) {
    if (textutil::IsValidUTF8(f)) files.push_back(f);
  }
  c.Filelist = std::move(files);
}

// Returns true for UTF-8 text. Otherwise it logs that the path will not be saved, quoting it, and
// returns false.
bool App::rememberable(std::string_view what, const std::string& path) {
  if (textutil::IsValidUTF8(path)) return true;
  logf("Config", "the {} {} cannot be remembered: its name is not UTF-8 text, which the configuration file holds",
       what, textutil::Quote(path));
  return false;
}

void App::afterFilelistChange() {
  // Every list change rewrites the stored inputs and drops the cached top module, so the next
  // TopModule call guesses again from the new list.
  editCfg([&](config::Config& c) { rememberInputs(c); });
  topName_.clear();
  if (form_ == nullptr) return;
  form_->refreshFileList();
  form_->updateCommandPreview();
  form_->refreshStatus();
}

void App::SetDir(const std::string& path) {
  assertUi();
  const std::string cleaned = cleanLexically(path);
  // "/data/a/../b//c/" cleans to "/data/b/c". An empty result, or the folder already in use,
  // changes nothing and refreshes nothing.
  if (cleaned.empty() || cleaned == dir_) return;
  dir_ = cleaned;
  editCfg([&](config::Config& c) { rememberInputs(c); });
  rememberable("folder", cleaned);
  // Relative list entries are read from the working folder, so a new folder can change which files
  // the top-module guess sees.
  topName_.clear();
  log("Directory", cleaned);
  if (form_ == nullptr) return;
  form_->refreshDirList();
  form_->updateCommandPreview();
}

std::string App::TopModule() {
  assertUi();
  // The guess is cached only when it succeeds. While it finds nothing, each call reads the files
  // again and returns an empty name. Clearing the name through SetTopModule or a list change also
  // forces a new guess.
  if (!topName_.empty()) return topName_;
  std::vector<fs::path> files;
  for (const auto& f : filelist_) {
    fs::path p(f);
    // Relative entries are joined onto the working folder so the guess reads the files the build
    // would use. Absolute entries pass through unchanged.
    files.push_back(p.is_relative() ? fs::path(dir_) / p : p);
  }
  const hdl::TopGuess guess = hdl::GuessTop(files);
  if (!guess.Found) return "";
  topName_ = guess.Name;
  logf("Top module", "guessed {} ({})", guess.Name, guess.Reason);
  return topName_;
}

void App::SetTopModule(const std::string& name) {
  assertUi();
  topName_ = name;
}

std::vector<std::string> App::cmdFiles() const {
  std::vector<std::string> out;
  out.reserve(filelist_.size());
  // RelForCmd is given the working folder. The tests show "<dir>/src/a.v" becoming "src/a.v" while
  // "/elsewhere/b.v" stays absolute.
  for (const auto& f : filelist_) out.push_back(tools::RelForCmd(dir_, f));
  return out;
}

browserFilter App::browserFilterMode() const { return parseBrowserFilter(cfg()->Browser.Filter); }

}  // namespace tarn::app
