/*
 * Creates folders and reads or replaces whole files, reporting failure through return values.
 */
#include "core/util/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace Ostrel::Files {

bool ensureDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    // Missing parents come first, by recursion: with just /a present, /a/b/c makes /a/b, then
    // itself. The root is its own parent, which ends the climb.
    if (parent != clean && !QFileInfo(parent).isDir() && !ensureDirectory(parent))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    // Another process may have made the folder since the check above, so a failed mkdir looks once
    // more.
    if (::mkdir(native.constData(), 0700) != 0)
        return QFileInfo(clean).isDir();
    return true;
}

Expected<void, QString> writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return unexpected(file.errorString());
    // Narrowed while the temporary file is still empty, before any content goes in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return unexpected(reason);
    }
    if (!file.commit())
        return unexpected(file.errorString());
    return {};
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file gives an empty array, not nullopt.
    return file.readAll();
}

} // namespace Ostrel::Files
