// TODO-style markers from the window: the rescan after changes on disk.
#include <algorithm>

#include "tarnwick/app/app.hpp"

namespace tarn::app {

void App::RefreshTodos() {
  assertUi();
  if (!todoScanned() || runner_->Busy()) return;
  std::vector<std::string> files;
  for (auto& p : trackedFiles()) {
    if (std::ranges::find(files, p) == files.end()) files.push_back(std::move(p));
  }
  if (files.empty()) return;
  const auto c = cfg();
  todo::Options opts;
  opts.Keywords = c->Todo.Keywords;
  opts.CaseSensitive = c->Todo.CaseSensitive;
  opts.CommentOnly = c->Todo.CommentsOnly;
  Todos items = todo::ScanFiles(opts, files, dir_);
  const std::string summary = todo::Summary(items, c->Todo.Keywords);
  storeTodos(std::move(items), false);
  logf("TODO", "rescanned after external changes: {}", summary);
  markTodos();
}

}  // namespace tarn::app
