#include "quillpad/savefile.hpp"

#include <QSaveFile>

namespace quill {

QString WriteFileWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return QStringLiteral("%1: %2").arg(path, file.errorString());
  }
  if (file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return QStringLiteral("%1: %2").arg(path, why);
  }
  if (!file.commit()) {
    return QStringLiteral("%1: %2").arg(path, file.errorString());
  }
  return {};
}

}  // namespace quill
