#include "quillpad/editor.hpp"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cstdint>
#include <cstdio>

#include "quillpad/bridge.hpp"
#include "quillpad/dialogs.hpp"
#include "quillpad/engine.hpp"
#include "quillpad/page.hpp"
#include "quillpad/savefile.hpp"
#include "quillpad/scheme.hpp"
#include "quillpad/text.hpp"

namespace quill {

namespace {

QString fromView(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QByteArray readResource(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Nothing reachable from the page's context menu may leave the editor page
// (back, reload, view source, developer tools): only the edit commands stay.
void keepEditActions(QMenu& menu, const QList<QAction*>& keep) {
  for (QAction* a : menu.actions()) {
    if (!a->isSeparator() && !keep.contains(a)) menu.removeAction(a);
  }
  // No separator at either end or twice in a row.
  QAction* previous = nullptr;
  for (QAction* a : menu.actions()) {
    if (a->isSeparator() && (previous == nullptr || previous->isSeparator())) {
      menu.removeAction(a);
      continue;
    }
    previous = a;
  }
  if (previous != nullptr && previous->isSeparator()) menu.removeAction(previous);
}

}  // namespace

Editor::Editor(EditorOptions options, QWidget* parent)
    : QWebEngineView(parent),
      dialogs_(options.dialogs),
      args_(std::move(options.args)),
      workingDir_(options.workingDir.isEmpty() ? QDir::currentPath() : options.workingDir) {
  if (dialogs_ == nullptr) {
    ownDialogs_ = NativeDialogs();
    dialogs_ = ownDialogs_.get();
  }
  assets_ = new AssetHandler(this);
  guard_ = new OfflineGuard(this);
  // Off the record: the editor keeps no cache, cookies or storage on disk.
  profile_ = new QWebEngineProfile(this);
  profile_->installUrlSchemeHandler(kScheme, assets_);
  profile_->setUrlRequestInterceptor(guard_);

  page_ = new EditorPage(
      profile_, *dialogs_,
      [this] { return currentPath_.isEmpty() ? workingDir_ : QFileInfo(currentPath_).absolutePath(); },
      [this](const QString& path) { notePicked(path); }, this);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

  bridge_ = new Bridge(*this, this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QString::fromLatin1(kBridgeName), bridge_);
  page_->setWebChannel(channel_);
  QWebEngineScript script;
  script.setName(QStringLiteral("quillpad-channel"));
  script.setSourceCode(ChannelScript());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page_->scripts().insert(script);
  setPage(page_);

  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    // Only the editor page's own load counts: a navigation the page refuses
    // later ends as a failed load too, while the editor stays as it was.
    if (loaded_) return;
    loaded_ = true;
    if (ok) {
      if (!startNote_.isEmpty()) alertInPage(startNote_);
      emit ready();
    } else {
      emit failed(QStringLiteral("the editor page could not be loaded"));
    }
  });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int exitCode) {
            emit failed(QStringLiteral("the web view's page process ended (exit code %1)").arg(exitCode));
          });

  resize(900, 650);
  readStartFile();
  updateTitle();
}

Editor::~Editor() {
  // A page must go before the profile it was made with.
  delete page_;
  page_ = nullptr;
  delete profile_;
  profile_ = nullptr;
}

void Editor::start() { page_->load(PageUrl()); }

void Editor::readStartFile() {
  PageFields fields{{}, std::string(kModePlain), {}};
  if (const auto arg = FileArgument(args_)) {
    // A missing file, a folder or one we may not read: start untitled.
    const QString path = QDir(workingDir_).absoluteFilePath(QString::fromStdString(*arg));
    const QFileInfo info(path);
    QFile file(path);
    if (info.isFile() && static_cast<std::uint64_t>(info.size()) > kMaxFileBytes) {
      tooLarge(info.fileName(), static_cast<std::uint64_t>(info.size()));
    } else if (info.isFile() && file.open(QIODevice::ReadOnly)) {
      // At most one byte past the limit: the file may have grown meanwhile.
      const QByteArray bytes = file.read(static_cast<qint64>(kMaxFileBytes) + 1);
      if (static_cast<std::uint64_t>(bytes.size()) > kMaxFileBytes) {
        tooLarge(info.fileName(), static_cast<std::uint64_t>(bytes.size()));
      } else if (file.error() == QFileDevice::NoError) {
        currentPath_ = path;
        currentName_ = info.fileName();
        fields.content = bytes.toStdString();
        fields.mode = std::string(ModeFromName(currentName_.toStdString()));
        fields.filename = currentName_.toStdString();
        notUtf8_ = !IsValidUtf8(fields.content);
      }
    }
  }
  const QByteArray tmpl = readResource(QStringLiteral(":/quillpad/editor.html"));
  const std::string page = FillPage(std::string_view(tmpl.constData(), static_cast<std::size_t>(tmpl.size())), fields);
  assets_->setPage(QByteArray(page.data(), static_cast<qsizetype>(page.size())));
}

void Editor::tooLarge(const QString& name, std::uint64_t bytes) {
  // Said on the terminal at once and in the page once it stands; the editor
  // starts untitled.
  startNote_ = QString::fromStdString(TooLargeText(name.toStdString(), bytes)) +
               QStringLiteral(" It starts untitled instead.");
  std::fprintf(stderr, "quillpad: %s\n", qUtf8Printable(startNote_));
  std::fflush(stderr);
}

void Editor::save(const QString& text) {
  if (currentPath_.isEmpty()) {
    // Untitled: ask for a name as Save As does instead of dropping the text.
    page_->runJavaScript(QStringLiteral("saveAsContent()"));
    return;
  }
  writeTo(currentPath_, text);
}

void Editor::saveAs(const QString& text, const QString& name) {
  const auto target = SaveAsTarget(name.toStdString(), currentPath_.toStdString(), workingDir_.toStdString());
  writeTo(QString::fromStdString(target.string()), text);
}

void Editor::writeTo(const QString& path, const QString& text) {
  if (notUtf8_) {
    const QString question =
        QStringLiteral(
            "%1 holds bytes that are not UTF-8 text. The editor shows each of them as the replacement "
            "character \uFFFD, and saving writes that character in their place.\n\nSave anyway?")
            .arg(currentName_);
    if (!dialogs_->askYes(window(), question)) return;
  }
  const QString error = WriteFileWhole(path, text.toUtf8());
  if (!error.isEmpty()) {
    alertInPage(QStringLiteral("Save failed: ") + error);
    return;
  }
  notUtf8_ = false;
  currentPath_ = path;
  currentName_ = QFileInfo(path).fileName();
  modified_ = false;
  updateTitle();
  page_->runJavaScript(QStringLiteral("setClean()"));
}

void Editor::setModified(bool modified) {
  modified_ = modified;
  updateTitle();
}

void Editor::requestClose() { emit closeRequested(); }

void Editor::openFileDialog() { page_->runJavaScript(QStringLiteral("triggerFileOpen()")); }

void Editor::notePicked(const QString& path) { picked_ = path; }

void Editor::fileOpened(const QString& name, const QString& path) {
  // The page knows only the bare name; the chooser told us where it lies.
  if (!picked_.isEmpty() && QFileInfo(picked_).fileName() == name) {
    currentPath_ = picked_;
  } else {
    currentPath_ = QDir(workingDir_).absoluteFilePath(path.isEmpty() ? name : path);
  }
  currentName_ = name;
  QFile file(currentPath_);
  notUtf8_ = file.open(QIODevice::ReadOnly) &&
             !IsValidUtf8(file.read(static_cast<qint64>(kMaxFileBytes)).toStdString());
  modified_ = false;
  updateTitle();
}

void Editor::updateTitle() { setWindowTitle(fromView(Title(currentName_.toStdString(), modified_))); }

void Editor::alertInPage(const QString& message) {
  // JSON is a script literal, whatever the message holds.
  QByteArray json = QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact);
  json = json.mid(1, json.size() - 2);
  page_->runJavaScript(QStringLiteral("alert(%1)").arg(QString::fromUtf8(json)));
}

void Editor::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  keepEditActions(*menu, {pageAction(QWebEnginePage::Undo), pageAction(QWebEnginePage::Redo),
                          pageAction(QWebEnginePage::Cut), pageAction(QWebEnginePage::Copy),
                          pageAction(QWebEnginePage::Paste), pageAction(QWebEnginePage::PasteAndMatchStyle),
                          pageAction(QWebEnginePage::SelectAll)});
  if (menu->actions().isEmpty()) {
    delete menu;
    return;
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace quill
