#pragma once

// Pictures and icons that designs name. A design stores only plain file names:
// photos and custom images live in the account's rich-menu folder, icons in the
// renderer's icon set. A stored design comes from the database or from a restored
// backup, so a name is never trusted as a path: one that holds a separator or
// ".." names nothing, and the validator refuses it.

#include <QString>

#include <optional>

namespace Ostrel::RichMenuFiles {

// A non-empty name without "/", "\", ".." or a control character (NUL among
// them), other than ".".
bool isPlainName(const QString &name);

// The path of the plain name inside `folder`; absent for an empty name, one that
// is not plain, or an empty folder.
std::optional<QString> pathInside(const QString &folder, const QString &name);

} // namespace Ostrel::RichMenuFiles
