#include "core/richmenu/RichMenuFiles.h"

namespace Ostrel::RichMenuFiles {

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != u'.' && !name.contains(u'/') && !name.contains(u'\\')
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
