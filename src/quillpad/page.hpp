#pragma once
// The web page behind the editor window: routes the page's alerts, prompts
// and file chooser to the dialog service, forwards script errors to standard
// error, and lets the page go nowhere but the editor page.
#include <QWebEnginePage>

#include <functional>

namespace quill {

class Dialogs;

class EditorPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  // pickedFile is told the absolute path of each file the page's chooser
  // hands to the page (the page itself learns only the bare name);
  // startDir gives the folder the chooser opens in.
  EditorPage(QWebEngineProfile* profile, Dialogs& dialogs, std::function<QString()> startDir,
             std::function<void(const QString&)> pickedFile, QObject* parent = nullptr);

 protected:
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  QWidget* window() const;

  Dialogs& dialogs_;
  std::function<QString()> startDir_;
  std::function<void(const QString&)> pickedFile_;
  bool navigated_ = false;
};

}  // namespace quill
