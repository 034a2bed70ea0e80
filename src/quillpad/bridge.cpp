/*
 * Forwards calls from the web page to the Editor it holds by reference, one slot per call, and
 * builds the script that the page runs to reach those slots.
 */
#include "quillpad/bridge.hpp"

#include <QFile>

#include "quillpad/editor.hpp"

namespace quill {

void Bridge::goSave(const QString& text) { editor_.save(text); }

void Bridge::goSaveAs(const QString& text, const QString& name) { editor_.saveAs(text, name); }

void Bridge::goSetModified(bool modified) { editor_.setModified(modified); }

void Bridge::goClose() { editor_.requestClose(); }

void Bridge::goOpenFile() { editor_.openFileDialog(); }

// Only the name and path reach the editor; the first two arguments are ignored.
void Bridge::goFileOpened(const QString&, const QString&, const QString& name, const QString& path) {
  // The page sends the text and mode too; the program keeps neither.
  editor_.fileOpened(name, path);
}

QString ChannelScript() {
  QString script;
  // qwebchannel.js comes first, since the page's globals run on top of it. A resource that cannot
  // be opened adds only its newline and reports no error.
  for (const char* name : {":/qtwebchannel/qwebchannel.js", ":/quillpad/bridge.js"}) {
    QFile f(QString::fromLatin1(name));
    if (f.open(QIODevice::ReadOnly)) script += QString::fromUtf8(f.readAll());
    script += QLatin1Char('\n');
  }
  return script;
}

}  // namespace quill
