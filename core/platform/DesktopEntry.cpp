/*
 * Reads and writes desktop-entry text at two nested levels: the escapes of any value, and inside
 * them the quoting of an Exec argument. Writing runs `quoteExecArgument` first and `escapeValue`
 * second; reading undoes them in reverse, with `parse` and then `execProgram`. The path /opt/a$b
 * is quoted as "/opt/a\$b", escaped to "/opt/a\\$b", and comes back the same way. Swapping or
 * skipping a level changes the program that is read.
 */
#include "core/platform/DesktopEntry.h"

#include <QList>

#include <algorithm>

namespace Ostrel::DesktopEntry {

namespace {

QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Both characters are consumed together, so an escaped backslash followed by n stays a
        // backslash and an n instead of becoming a line break.
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's':
            out += u' ';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'\\':
            out += u'\\';
            break;
        default:
            // Not an escape of the string level (an Exec quote such as \" or \$):
            // kept for the next level to read.
            out += u'\\';
            out += next;
            break;
        }
    }
    return out;
}

// Characters that force an Exec argument into double quotes. The percent sign is not among them,
// since doubling it is enough.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

} // namespace

std::optional<QHash<QString, QString>> parse(const QByteArray &text)
{
    QHash<QString, QString> values;
    bool inGroup = false;
    bool found = false;
    // Kept in a named variable because the line views below point into it.
    const QString decoded = QString::fromUtf8(text);
    for (QStringView line : QStringView(decoded).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            // Each header switches reading on or off, so a group that appears twice is merged.
            // `found` stays set, which lets a group without keys give an empty hash rather than an
            // absent result.
            inGroup = trimmed == QString(u'[' + groupName + u']');
            found = found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        if (key.contains(u'['))
            continue; // localised variants
        // Trimmed before unescaping, so a leading space written as \s survives. A repeated key
        // keeps its last value.
        values.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    if (!found)
        return std::nullopt;
    return values;
}

QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u' ':
            // Only a space at the start needs the escape, because `parse` trims there: " a b" is
            // written as \sa b.
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString quoteExecArgument(const QString &argument)
{
    QString percentSafe = argument;
    percentSafe.replace(u'%', QStringLiteral("%%"));
    // An empty argument must go on to the quotes, or it would vanish from the command line. "50%"
    // leaves here unquoted as 50%%.
    if (!percentSafe.isEmpty() && std::none_of(percentSafe.cbegin(), percentSafe.cend(), isReserved))
        return percentSafe;
    QString out = QStringLiteral("\"");
    for (const QChar c : percentSafe) {
        // Inside double quotes only these four need a backslash; `execProgram` undoes exactly the
        // same set.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString execProgram(const QString &exec)
{
    qsizetype i = 0;
    while (i < exec.size() && (exec[i] == u' ' || exec[i] == u'\t'))
        ++i;
    QString program;
    if (i < exec.size() && exec[i] == u'"') {
        bool closed = false;
        for (++i; i < exec.size(); ++i) {
            const QChar c = exec[i];
            if (c == u'"') {
                closed = true;
                break;
            }
            // Taking the pair at once keeps an escaped quote from closing the argument. A
            // backslash before any other character is kept as it is.
            if (c == u'\\' && i + 1 < exec.size()) {
                const QChar next = exec[i + 1];
                if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                    program += next;
                    ++i;
                    continue;
                }
            }
            program += c;
        }
        if (!closed)
            return {};
    } else {
        while (i < exec.size() && exec[i] != u' ' && exec[i] != u'\t')
            program += exec[i++];
    }
    // Done after unquoting, for both forms, as the reverse of the doubling. A single percent, as
    // in %u, is left alone.
    program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return program;
}

} // namespace Ostrel::DesktopEntry
