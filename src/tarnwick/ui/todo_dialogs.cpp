// The TODO page and the three dialogs (Settings, Toolchains, format
// preview) of the dialogs module in the main window: the page as bottom
// page 2, the dialogs made on first use and shown through the window's one
// seam for dialogs.
#include <QTabWidget>

#include "tarnwick/ui/dialogs/dialogs.hpp"
#include "tarnwick/ui/dialogs/todo_page.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/qt_ui.hpp"

namespace tarn::ui {

void TMainForm::initTodoPanel() {
  auto* page = new TodoPage(App(), Pages);
  todoPage_ = page;
  TodoSheet = page;
  TodoView = page->view();
  TodoInfo = page->info();
  TodoFilter = page->filter();
  Pages->addTab(page, "TODO");
  connect(page, &TodoPage::captionChanged, this, [this](const QString& caption) {
    if (todoPage_) Pages->setTabText(Pages->indexOf(todoPage_), caption);
  });
}

void TMainForm::fillTodoList() {
  if (!todoPage_) return;
  todoPage_->fillTodoList();
  todoRows = todoPage_->model()->rows();
}

void TMainForm::rebuildTodoFilter() {
  if (todoPage_) todoPage_->rebuildTodoFilter();
}

Dialogs& TMainForm::dialogs() {
  if (!dialogs_) dialogs_ = std::make_unique<Dialogs>(App(), this, [this](QDialog& d) { return ui_->exec(d); });
  return *dialogs_;
}

bool TMainForm::showSettings() { return dialogs().showSettings(); }

bool TMainForm::showToolchains() { return dialogs().showToolchains(); }

bool TMainForm::showDiff(const std::string& info, const format::FileResult& result) {
  return dialogs().showDiff(info, result);
}

}  // namespace tarn::ui
