#pragma once
// The six page-to-program functions: the object the page reaches over the
// web channel, and the script that gives the page its global functions.
#include <QObject>
#include <QString>

namespace quill {

class Editor;

// Only these slots are visible to the page, not the window's own.
class Bridge final : public QObject {
  Q_OBJECT
 public:
  explicit Bridge(Editor& editor, QObject* parent = nullptr) : QObject(parent), editor_(editor) {}

 public slots:
  void goSave(const QString& text);
  void goSaveAs(const QString& text, const QString& name);
  void goSetModified(bool modified);
  void goClose();
  void goOpenFile();
  void goFileOpened(const QString& text, const QString& mode, const QString& name, const QString& path);

 private:
  Editor& editor_;
};

// The name the bridge is registered under on the channel.
inline constexpr char kBridgeName[] = "quillpad";

// Script run at document creation: Qt's qwebchannel.js, then the six
// globals, which queue calls until the channel is up.
QString ChannelScript();

}  // namespace quill
