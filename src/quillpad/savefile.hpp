#pragma once
// Writing a saved file whole or not at all.
#include <QByteArray>
#include <QString>

namespace quill {

// Writes the bytes to path whole or not at all, and keeps the file what it
// was. As a rule through a temporary file beside it that replaces the file
// once everything is written (with the file's owner, group and permissions),
// so a failed write leaves the old file as it was. Where a rename would not
// keep the file (it has other names, or an owner we cannot give a new file)
// or the folder takes no new file from us, the file is written where it is;
// a write that fails there puts the old bytes back. A symbolic link is
// written through (the link stays, its target gets the bytes). Returns an
// empty text on success, else what went wrong, naming the path.
QString WriteFileWhole(const QString& path, const QByteArray& bytes);

}  // namespace quill
