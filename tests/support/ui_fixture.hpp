#pragma once
// Test support of the Qt window: UI services that answer every box and
// dialog from a script instead of showing it (and record what was asked),
// and a fixture that builds the main window offscreen on an App with a given
// configuration and tool set. Only the window's test programs include this.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tools/detect.hpp"
#include "font_check.hpp"
#include "tarnwick/ui/highlight.hpp"
#include "tarnwick/ui/main_form.hpp"
#include "tarnwick/ui/qt_ui.hpp"
#include "testsupport.hpp"

namespace tarn::ui::testing {

namespace fs = std::filesystem;

// Every box and dialog is answered here, on the UI thread, without an event
// loop of its own: messages are acknowledged, questions take the next
// scripted answer (Cancel when none is left), input queries and file dialogs
// the next scripted text (cancelled when none is left).
class ScriptedUi final : public QtUi {
 public:
  struct Box {
    std::string kind;  // "message", "question", "input", "file", "dialog"
    std::string title;
    std::string text;  // the box's text or the query's prompt
    bool parented = false;  // parented to the main window
    bool fixedFont = false;
    int pointSize = 0;  // of the box's text
    std::string proposed;  // the text an input query offers
  };
  std::vector<Box> boxes;
  std::deque<bool> answers;
  std::deque<std::optional<std::string>> texts;
  // Looks at a fixed-width text box before it is answered.
  std::function<void(QDialog&)> onTextBox;
  // Any other dialog (the window's own dialogs): the handler answers it.
  std::function<int(QDialog&)> otherDialog;

  int exec(QDialog& d) override {
    Box b;
    b.title = d.windowTitle().toStdString();
    b.parented = d.parentWidget() != nullptr && d.parentWidget() == window();
    b.pointSize = QFontInfo(d.font()).pointSize();
    if (auto* m = qobject_cast<QMessageBox*>(&d)) {
      b.text = m->text().toStdString();
      const bool question = m->button(QMessageBox::Yes) != nullptr;
      b.kind = question ? "question" : "message";
      if (auto* label = m->findChild<QWidget*>("qt_msgbox_label")) b.fixedFont = equalAdvances(label->font());
      boxes.push_back(b);
      if (!question) {
        m->button(QMessageBox::Ok)->click();
        return m->result();
      }
      const bool yes = !answers.empty() && answers.front();
      if (!answers.empty()) answers.pop_front();
      m->button(yes ? QMessageBox::Yes : QMessageBox::Cancel)->click();
      return m->result();
    }
    if (auto* in = qobject_cast<QInputDialog*>(&d)) {
      b.kind = "input";
      b.text = in->labelText().toStdString();
      b.proposed = in->textValue().toStdString();
      boxes.push_back(b);
      auto answer = nextText();
      if (!answer) return QDialog::Rejected;
      in->setTextValue(QString::fromStdString(*answer));
      return QDialog::Accepted;
    }
    if (auto* f = qobject_cast<QFileDialog*>(&d)) {
      b.kind = "file";
      boxes.push_back(b);
      auto answer = nextText();
      if (!answer) return QDialog::Rejected;
      f->selectFile(QString::fromStdString(*answer));
      return QDialog::Accepted;
    }
    if (d.objectName() == "TextBox") {
      // The fixed-width text box: a message to the user.
      auto* memo = d.findChild<QPlainTextEdit*>("text");
      b.kind = "message";
      b.text = memo->toPlainText().toStdString();
      b.fixedFont = equalAdvances(memo->font());
      b.pointSize = QFontInfo(memo->font()).pointSize();
      boxes.push_back(b);
      if (onTextBox) onTextBox(d);
      return QDialog::Accepted;
    }
    b.kind = "dialog";
    boxes.push_back(b);
    return otherDialog ? otherDialog(d) : QDialog::Rejected;
  }

  // The texts of the boxes of one kind, in order.
  std::vector<std::string> textsOf(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& b : boxes) {
      if (b.kind == kind) out.push_back(b.text);
    }
    return out;
  }

 private:
  std::optional<std::string> nextText() {
    if (texts.empty()) return std::nullopt;
    auto t = texts.front();
    texts.pop_front();
    return t;
  }
};

// The tools of this machine, detected once per test program.
inline const tools::Set& machineTools() {
  static const tools::Set set = tools::Detect(nullptr, "");
  return set;
}

// The window with its App: the working folder is the scratch folder unless
// the configuration names another; the program folder is <scratch>/bin.
class FormTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp{"tarnwick-ui"};
  // A save or reload never meets the user's own configuration.
  testsupport::ScopedEnv userConfig{"XDG_CONFIG_HOME", (tmp.path / "user-config").string()};
  ScriptedUi ui;
  std::unique_ptr<TMainForm> form;

  TMainForm& start(config::Config cfg = config::Default(), const tools::Set& set = machineTools(),
                   config::LoadResult load = {}, std::vector<std::string> drives = {}) {
    if (cfg.Workdir.empty()) cfg.Workdir = tmp.path.string();
    fs::create_directories(tmp.path / "bin");
    // Each window probes the colours as a new process would.
    richTextState = -1;
    load.config = std::move(cfg);
    FormDeps deps;
    deps.ui = &ui;
    deps.exeDir = (tmp.path / "bin").string();
    deps.load = [load, set](const std::string& exeDir) { return context::Context(exeDir, load, set); };
    deps.detect = [set](const std::string& exeDir, config::LoadResult loaded) {
      return context::Context(exeDir, std::move(loaded), set);
    };
    deps.drives = [drives] { return drives; };
    form = std::make_unique<TMainForm>(std::move(deps));
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }
  app::App& app() { return form->App(); }
  std::string path(const std::string& rel) const { return (tmp.path / rel).string(); }

  // Runs the event loop (the UI timer ticks) until the condition holds or
  // the limit passes; the condition's last answer.
  bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() >= deadline) return cond();
      QTest::qWait(20);
    }
    return true;
  }
  // Every line of the Log page once the queued lines have reached it.
  std::vector<std::string> logLines() {
    for (int i = 0; i < 500 && app().queuedLines() > 0; ++i) app().uiTick();
    std::vector<std::string> out;
    const QTextDocument* doc = form->LogMemo->document();
    if (doc->isEmpty()) return out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
    return out;
  }
  bool logged(const std::string& line) {
    const auto all = logLines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // A log line that begins with the text.
  std::optional<std::string> loggedStarting(const std::string& prefix) {
    for (const auto& l : logLines()) {
      if (l.starts_with(prefix)) return l;
    }
    return std::nullopt;
  }
  // Waits until a log line equals the text.
  bool waitForLog(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return waitFor([&] { return logged(line); }, limit);
  }

  // <build>/screenshots/<name>.png, for a person to look at.
  static void saveShot(QWidget* w, const std::string& name) {
    const fs::path dir = fs::path(TARN_BINARY_ROOT) / "screenshots";
    fs::create_directories(dir);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString::fromStdString((dir / (name + ".png")).string())));
  }

  void TearDown() override { form.reset(); }
};

}  // namespace tarn::ui::testing
