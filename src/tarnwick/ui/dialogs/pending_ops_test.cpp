// Stand-ins for App operations that are still being written elsewhere;
// they go when the real ones arrive.
#include <fmt/format.h>

#include "core/platform/platform.hpp"
#include "core/todo/todo.hpp"
#include "tarnwick/app/app.hpp"

namespace tarn::app {

// Saves the current configuration with the working directory, the file list and the window
// geometry overlaid; geometry is added only when a window exists. On failure the user sees the
// message, the context is unchanged and false is returned. On success the context is replaced by
// one holding the new configuration, marked saved at that path.
bool App::SaveConfig() {
  auto c = ctx();
  config::Config next = c->Config();
  next.Workdir = dir();
  next.Filelist = filelist();
  if (form() != nullptr) form()->saveGeometry(next.Window);
  const auto path = c->SavePath();
  if (auto r = c->Save(next, path); !r) return ui().message("Configuration could not be saved:\n" + r.error().text()), false;
  replaceContext(c->WithConfig(next).Saved(path));
  return logf("Config", "saved to {}", path.string()), true;
}

// Loads the context afresh from the executable's folder. A window, if present, re-applies the
// configuration and redraws.
void App::ReloadConfig() {
  replaceContext(context::Context::Load(exeDir()));
  if (form() != nullptr) form()->applyConfig(), form()->refreshAll();
}

void App::repairVerilatorBuildPathsQuiet() { log("Verilator", "build path repair skipped: stand-in"); }

// For example, indent 2, column limit 100, preview on and backup on give "format: indent 2, column
// 100, preview first, .bak backup".
std::string App::FormatStatusText() const {
  const auto c = cfg();
  return fmt::format("format: indent {}, column {}, {}, {}", c->Format.Indent, c->Format.ColumnLimit,
                     c->Format.PreviewDiff ? "preview first" : "in place", c->Format.Backup ? ".bak backup" : "no backup");
}

void App::ScanTodos(const std::string& mode) {
  const auto c = cfg();
  std::vector<std::string> files = mode == "files" ? filelist() : std::vector<std::string>{};
  if (mode != "files" && mode != "file") for (const auto& e : std::filesystem::recursive_directory_iterator(dir())) if (e.path().extension() == ".v" || e.path().extension() == ".sv") files.push_back(e.path().string());
  logf("TODO", "scanning {} file(s)", files.size());
  storeTodos(todo::ScanFiles(todo::Options{c->Todo.Keywords, c->Todo.CaseSensitive, c->Todo.CommentsOnly}, files, dir()), true);
  markTodos(true);
}

void App::ExportTodos() { log("TODO", "export: stand-in"); }

}  // namespace tarn::app
