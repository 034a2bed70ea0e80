#pragma once
// Writing a saved file whole or not at all.
#include <QByteArray>
#include <QString>

namespace quill {

// Writes the bytes to path through a temporary file beside it that replaces
// the file only once everything is written, so a failed write leaves the old
// file as it was. An existing file keeps its permissions, and a symbolic link
// is written through (the link stays, its target gets the bytes). Returns an
// empty text on success, else what went wrong, naming the path.
QString WriteFileWhole(const QString& path, const QByteArray& bytes);

}  // namespace quill
