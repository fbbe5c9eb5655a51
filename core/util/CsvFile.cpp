#include "core/util/CsvFile.h"

#include <QByteArray>
#include <QSaveFile>

namespace Ostrel::CsvFile {

QString field(QString value)
{
    if (!value.isEmpty()
        && (value[0] == u'=' || value[0] == u'+' || value[0] == u'-' || value[0] == u'@' || value[0] == u'\t'
            || value[0] == u'\r'))
        value.prepend(u'\'');
    value.replace(u'"', QStringLiteral("\"\""));
    return u'"' + value + u'"';
}

std::optional<QString> write(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("無法寫入檔案：") + file.errorString();
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + lines.join(u'\n').toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("無法寫入檔案：") + file.errorString();
    return std::nullopt;
}

} // namespace Ostrel::CsvFile
