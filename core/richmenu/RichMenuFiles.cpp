#include "core/richmenu/RichMenuFiles.h"

#include <algorithm>

namespace Ostrel::RichMenuFiles {

bool isPlainName(const QString &name)
{
    // A NUL ends the name where the system reads it, so "a.png\0/../x" would name
    // another file than the one checked; no control character belongs in a name.
    const bool control = std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return !name.isEmpty() && name != u'.' && !control && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QStringLiteral(".."));
}

std::optional<QString> pathInside(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || !isPlainName(name))
        return std::nullopt;
    if (folder.endsWith(u'/'))
        return QString(folder + name);
    return QString(folder + u'/' + name);
}

} // namespace Ostrel::RichMenuFiles
