#include "core/util/CsvFile.h"

#include "core/errors/ErrorText.h"

#include <QByteArray>
#include <QSaveFile>

namespace Ostrel::CsvFile {

namespace {

// What a spreadsheet passes over before it looks for a formula: white space of
// any kind (NBSP and the ideographic space too), control characters, and the
// format characters among them the byte-order mark and the zero-width spaces.
bool isSkippedLead(QChar c)
{
    const QChar::Category category = c.category();
    return c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format;
}

bool startsFormula(QStringView value)
{
    if (value.isEmpty())
        return false;
    // A tab or carriage return first is guarded by itself, as it always was.
    if (value.front() == u'\t' || value.front() == u'\r')
        return true;
    qsizetype i = 0;
    while (i < value.size() && isSkippedLead(value[i]))
        ++i;
    if (i == value.size())
        return false;
    // Compatibility forms first: the full-width "＝", the small "﹦" and the like
    // are read as their plain characters.
    const qsizetype length = value[i].isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
    const QString lead = value.sliced(i, length).toString().normalized(QString::NormalizationForm_KC);
    if (lead.isEmpty())
        return false;
    const QChar c = lead.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

} // namespace

QString field(QString value)
{
    if (startsFormula(value))
        value.prepend(u'\'');
    value.replace(u'"', QStringLiteral("\"\""));
    return u'"' + value + u'"';
}

std::optional<QString> write(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("無法寫入檔案：") + ErrorText::file(file.error());
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + lines.join(u'\n').toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("無法寫入檔案：") + ErrorText::file(file.error());
    return std::nullopt;
}

} // namespace Ostrel::CsvFile
