#pragma once
// The editor window: a web view showing the editor page, which does the
// editing, and the program's side of it: the file named on the command line,
// saving when the page asks, and the window title.
#include <QString>
#include <QWebEngineView>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWebChannel;
class QWebEngineProfile;

namespace quill {

class AssetHandler;
class Bridge;
class Dialogs;
class EditorPage;
class OfflineGuard;

struct EditorOptions {
  // The command-line arguments after the program's name.
  std::vector<std::string> args;
  // The folder relative names are taken against; the process's when empty.
  QString workingDir;
  // The dialog service; the desktop's own dialogs when null.
  Dialogs* dialogs = nullptr;
};

class Editor final : public QWebEngineView {
  Q_OBJECT
 public:
  // Reads the file named in the arguments and builds the page; start()
  // loads it.
  explicit Editor(EditorOptions options, QWidget* parent = nullptr);
  ~Editor() override;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  void start();

  const QString& currentPath() const { return currentPath_; }
  bool modified() const { return modified_; }
  AssetHandler& assets() { return *assets_; }
  const OfflineGuard& guard() const { return *guard_; }

  // The page's calls (through the channel).
  void save(const QString& text);
  void saveAs(const QString& text, const QString& name);
  void setModified(bool modified);
  void requestClose();
  void openFileDialog();
  void fileOpened(const QString& name, const QString& path);

 signals:
  // The page has loaded.
  void ready();
  // The page could not be loaded, or its process ended: the editor is gone.
  void failed(const QString& message);
  // The page asked to close.
  void closeRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void readStartFile();
  // The start file is larger than the editor opens: noted for the user.
  void tooLarge(const QString& name, std::uint64_t bytes);
  void writeTo(const QString& path, const QString& text);
  void updateTitle();
  void alertInPage(const QString& message);
  void notePicked(const QString& path);

  std::unique_ptr<Dialogs> ownDialogs_;
  Dialogs* dialogs_;
  std::vector<std::string> args_;
  QString workingDir_;

  QString currentPath_;  // empty while untitled
  QString currentName_;
  bool modified_ = false;
  // The current file held bytes that are not UTF-8; the page shows them as
  // U+FFFD, so the first save asks before writing that over them.
  bool notUtf8_ = false;
  // The last file the page's chooser handed to the page, absolute.
  QString picked_;
  bool loaded_ = false;

  // Told in the page once it has loaded (a start file that was refused).
  QString startNote_;
  QByteArray startText_;
  QString startMode_;

  // Deleted in this order by the destructor: the page before its profile.
  AssetHandler* assets_;
  OfflineGuard* guard_;
  QWebEngineProfile* profile_;
  Bridge* bridge_;
  QWebChannel* channel_;
  EditorPage* page_;
};

}  // namespace quill
