/*
 * Shows the program's dialogs with Qt: messages, a text box sized to its text, yes/cancel
 * questions, save and folder choosers and a text query. All of them go through exec, which in
 * self-test mode reports each dialog's text. Once stopAsking has been called, exec writes that
 * text to stderr and rejects the dialog instead of running it. The class also moves work onto its
 * object's thread: post queues a function, and runAndWait queues one and blocks until it has run.
 * Both queued lambdas hold a copy of shared_, whose ended flag, guarded by a mutex and set by
 * end() and the destructor, makes pending calls skip and releases waiting callers.
 */
#include "tarnwick/ui/qt_ui.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tarnwick/app/process.hpp"
#include "tarnwick/app/smoke.hpp"
#include "tarnwick/ui/dialogs/parts.hpp"
#include "tarnwick/ui/widgets.hpp"

namespace tarn::ui {

namespace {


// "Log files (*.log)|*.log|All files (*.*)|*.*" in Qt's form. "*.*" passes
// only names with a dot on this system, so "all files" becomes "*".
QString qtFilter(std::string_view filter) {
  // The filter alternates description and pattern; i + 1 < size drops an unpaired last part.
  // Trace: "Log files (*.log)|*.log|All files (*.*)|*.*" gives "Log files (*.log);;All files (*)".
  // Qt reads the patterns from the parentheses, so the pattern half is used only to spot "*.*".
  const QStringList parts = q(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i];
    // The text changes only when the description itself contains "(*.*)".
    if (parts[i + 1] == "*.*") desc.replace("(*.*)", "(*)");
    out << desc;
  }
  return out.join(";;");
}

}  // namespace

QtUi::QtUi() = default;

QtUi::~QtUi() { end(); }

void QtUi::setWindow(QWidget* window) { window_ = window; }

int QtUi::exec(QDialog& dialog) {
  // The reported text is the window title, or the box text for a message box, or the label for a
  // text query.
  const bool selfTest = app::guiSelfTest;
  if (selfTest || !asking_) {
    std::string text = dialog.windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      text = box->text().toStdString();
    } else if (auto* query = qobject_cast<QInputDialog*>(&dialog)) {
      text = query->labelText().toStdString();
    }
    if (selfTest) app::smokeDialogShown(text);
    // When not asking, the dialog never runs. Callers see Rejected and give nullopt or false.
    if (!asking_) {
      std::fputs(("tarnwick: " + text + "\n").c_str(), stderr);
      std::fflush(stderr);
      return QDialog::Rejected;
    }
  }
  // In self-test mode with asking still on, the dialog runs after its text has been reported.
  return dialog.exec();
}

void QtUi::stopAsking() { asking_ = false; }

void QtUi::showMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, q(kBoxTitle), q(text), QMessageBox::Ok, window_);
  box.setTextFormat(Qt::PlainText);
  exec(box);
}

void QtUi::showTextBox(std::string_view text) {
  QDialog box(window_);
  box.setObjectName("TextBox");
  box.setWindowTitle(q(kBoxTitle));
  box.setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(&box);
  const QString shown = q(text);
  // A fixed-width font keeps columns in the text aligned.
  auto* memo = makeReadOnlyMemo(&box, "text", monoFont(box.font().pointSize()));
  memo->setPlainText(shown);
  layout->addWidget(memo, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);

  // Big enough for every line and column, as far as the screen allows;
  // beyond that the text scrolls.
  const QFontMetrics m(memo->font());
  int widest = 0;
  const QStringList lines = shown.split('\n');
  for (const QString& line : lines) widest = std::max(widest, m.horizontalAdvance(line));
  // Both frame edges, both document margins and the scroll bar's width are counted, so the widest
  // line still fits when the vertical bar appears.
  const int frame = 2 * memo->frameWidth() + 2 * static_cast<int>(memo->document()->documentMargin()) +
                    memo->verticalScrollBar()->sizeHint().width();
  const QMargins margins = layout->contentsMargins();
  const int w = widest + frame + margins.left() + margins.right();
  // One line more than the text holds is allowed as slack.
  const int h = static_cast<int>(lines.size() + 1) * m.lineSpacing() + frame + buttons->sizeHint().height() +
                layout->spacing() + margins.top() + margins.bottom();
  QSize size(std::max(w, buttons->sizeHint().width()), h);
  const QScreen* screen = window_ != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
  // Capped at nine tenths of the available screen; for example, 1920x1080 caps the box at
  // 1728x972.
  if (screen != nullptr) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  box.resize(size);
  exec(box);
}

void QtUi::message(std::string_view text) { showMessage(text); }

void QtUi::messageFixed(std::string_view text) { showTextBox(text); }

bool QtUi::confirm(std::string_view text) {
  QMessageBox box(QMessageBox::Question, q(kBoxTitle), q(text), QMessageBox::Yes | QMessageBox::Cancel, window_);
  box.setTextFormat(Qt::PlainText);
  // Every question guards something that cannot be taken back (a delete, a
  // cancelled job): Enter alone does not say yes.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  exec(box);
  // Closing by Escape or the window frame counts as Cancel or gives no Yes button, so the answer
  // is false.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

std::optional<std::string> QtUi::saveFile(const app::SaveDialogRequest& req) {
  QFileDialog dlg(window_, "Save As", q(req.initialDir), qtFilter(req.filter));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix(q(req.defaultExt));
  // An empty name leaves the dialog's own file choice untouched.
  if (!req.fileName.empty()) dlg.selectFile(q(req.fileName));
  if (exec(dlg) != QDialog::Accepted) return std::nullopt;
  const QStringList files = dlg.selectedFiles();
  // An empty selection or an empty name counts as cancelled.
  if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
  QString chosen = files.front();
  // The extension is added only when the chosen name still has none; "out" with "log" becomes
  // "out.log".
  if (!req.defaultExt.empty() && QFileInfo(chosen).suffix().isEmpty()) chosen += "." + q(req.defaultExt);
  return chosen.toStdString();
}

std::optional<std::string> QtUi::askText(std::string_view title, std::string_view prompt, std::string_view proposed) {
  QInputDialog dlg(window_);
  dlg.setInputMode(QInputDialog::TextInput);
  dlg.setWindowTitle(q(title));
  dlg.setLabelText(q(prompt));
  dlg.setTextValue(q(proposed));
  if (exec(dlg) != QDialog::Accepted) return std::nullopt;
  // An accepted empty field gives an empty string, not nullopt.
  return dlg.textValue().toStdString();
}

std::optional<std::string> QtUi::chooseFolder(std::string_view title, const std::string& startDir) {
  QFileDialog dlg(window_, q(title), q(startDir));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly);
  if (exec(dlg) != QDialog::Accepted) return std::nullopt;
  const QStringList files = dlg.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front().toStdString();
}

// thread() is the thread this object lives on, where queued calls run.
bool QtUi::onUiThread() const { return QThread::currentThread() == thread(); }

bool QtUi::post(std::function<void()> fn) {
  // True only means the call was queued; end() before it runs still makes it skip.
  if (ended()) return false;
  auto shared = shared_;
  QMetaObject::invokeMethod(
      this,
      [shared, fn = std::move(fn)] {
        {
          std::lock_guard lk(shared->mu);
          if (shared->ended) return;
        }
        fn();
      },
      Qt::QueuedConnection);
  return true;
}

bool QtUi::runAndWait(const std::function<void()>& fn) {
  if (onUiThread()) {
    // A queued call would wait for itself.
    fn();
    return true;
  }
  struct Call {
    bool running = false;
    bool done = false;
  };
  auto call = std::make_shared<Call>();
  auto shared = shared_;
  {
    std::lock_guard lk(shared->mu);
    // Once ended, nothing is queued and the caller is told at once.
    if (shared->ended) return false;
  }
  // The function is borrowed from the waiting caller: it runs only while
  // the caller still waits, which `running` tells the caller under the lock.
  const std::function<void()>* borrowed = &fn;
  QMetaObject::invokeMethod(
      this,
      [shared, call, borrowed] {
        {
          std::lock_guard lk(shared->mu);
          if (shared->ended) return;
          // running is set under the lock, so an end() that comes after this keeps the caller
          // waiting until the borrowed function returns.
          call->running = true;
        }
        (*borrowed)();
        std::lock_guard lk(shared->mu);
        call->done = true;
        shared->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lk(shared->mu);
  // Wakes when the call has finished, or when ended came before the call started; if ended comes
  // while it runs, the wait goes on until done.
  shared->cv.wait(lk, [&] { return call->done || (shared->ended && !call->running); });
  // False means the function never ran.
  return call->done;
}

void QtUi::end() {
  // The notify wakes every runAndWait caller so each can check its own call.
  std::lock_guard lk(shared_->mu);
  shared_->ended = true;
  shared_->cv.notify_all();
}

bool QtUi::ended() const {
  std::lock_guard lk(shared_->mu);
  return shared_->ended;
}

}  // namespace tarn::ui
