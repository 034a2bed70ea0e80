// The TODO page and the three dialogs (Settings, Toolchains, format
// preview) until their own module is linked in: the TODO page stays an
// empty list and no dialog is shown. Each function below is the one place
// that module takes over.
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "tarnwick/ui/main_form.hpp"

namespace tarn::ui {

void TMainForm::initTodoPanel() {
  TodoSheet = new QWidget(Pages);
  TodoSheet->setObjectName("TodoSheet");
  auto* layout = new QVBoxLayout(TodoSheet);
  layout->setContentsMargins(0, 0, 0, 0);
  TodoView = new QTableView(TodoSheet);
  TodoView->setObjectName("TodoView");
  TodoView->verticalHeader()->hide();
  layout->addWidget(TodoView);
  Pages->addTab(TodoSheet, "TODO");
}

void TMainForm::fillTodoList() {}

void TMainForm::rebuildTodoFilter() {}

bool TMainForm::showSettings() {
  App().log("Settings", "the Settings dialog is not available yet");
  return false;
}

bool TMainForm::showToolchains() {
  App().log("Toolchain", "the Toolchains dialog is not available yet");
  return false;
}

bool TMainForm::showDiff(const std::string& /*info*/, const format::FileResult& /*result*/) {
  App().log("Format", "the format preview is not available yet");
  return false;
}

}  // namespace tarn::ui
