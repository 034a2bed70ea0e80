/*
 * Hands the page's alerts, confirms, prompts and file chooser to the shared Dialogs service, each
 * parented to the window that shows the page. Each chosen file's absolute path goes to the
 * pickedFile callback before the page sees it. Only error-level console messages reach standard
 * error. Exactly one main-frame navigation, to PageUrl, is ever accepted. The Dialogs reference is
 * held, not owned, so the service must outlive the page.
 */
#include "quillpad/page.hpp"

#include <cstdio>

#include <QFileInfo>
#include <QWebEngineView>

#include "quillpad/dialogs.hpp"
#include "quillpad/engine.hpp"

namespace quill {

EditorPage::EditorPage(QWebEngineProfile* profile, Dialogs& dialogs, std::function<QString()> startDir,
                       std::function<void(const QString&)> pickedFile, QObject* parent)
    : QWebEnginePage(profile, parent),
      dialogs_(dialogs),
      startDir_(std::move(startDir)),
      pickedFile_(std::move(pickedFile)) {}

QWidget* EditorPage::window() const {
  // When no view shows this page, the dialogs get a null parent.
  QWidget* v = QWebEngineView::forPage(this);
  return v != nullptr ? v->window() : nullptr;
}

// Mode and old files are ignored, so at most one path comes back even when several were asked for.
// The accepted MIME types serve as extensions, and chooseFile keeps only the dot-led ones.
QStringList EditorPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList& acceptedMimeTypes) {
  const QString chosen = dialogs_.chooseFile(window(), startDir_(), acceptedMimeTypes);
  if (chosen.isEmpty()) return {};
  const QString path = QFileInfo(chosen).absoluteFilePath();
  // This runs before the page gets the path, so the host already holds the full path when the page
  // reports the bare name.
  pickedFile_(path);
  return {path};
}

void EditorPage::javaScriptAlert(const QUrl&, const QString& msg) { dialogs_.alert(window(), msg); }

bool EditorPage::javaScriptConfirm(const QUrl&, const QString& msg) { return dialogs_.askYes(window(), msg); }

bool EditorPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result) {
  auto answer = dialogs_.prompt(window(), msg, defaultValue);
  // Returning false on cancel leaves result untouched, and the script's prompt() gets null.
  if (!answer) return false;
  *result = *answer;
  return true;
}

void EditorPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                          int lineNumber, const QString& sourceID) {
  // Errors only: a component file refused by its digest shows up here.
  if (level != ErrorMessageLevel) return;
  std::fprintf(stderr, "quillpad: page: %s (%s:%d)\n", qUtf8Printable(message), qUtf8Printable(sourceID),
               lineNumber);
}

bool EditorPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // The editor page is loaded once. Anything after that (a file dropped
  // outside the editor, a link) would replace it and lose the edits.
  if (navigated_ || !isMainFrame || url != PageUrl()) return false;
  navigated_ = true;
  return true;
}

}  // namespace quill
