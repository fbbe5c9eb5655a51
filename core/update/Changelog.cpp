/*
 * Turns release-notes text into entries in document order, and compares dotted version numbers.
 * parse() splits the text, trims each line and keeps one open entry: a "## " heading closes it and
 * starts the next, and until then bullets and plain text are added to it. Text before the first
 * heading is dropped. isNewer() does not depend on parsing and works on the numbers taken from its
 * two strings.
 */
#include "core/update/Changelog.h"

#include <QRegularExpression>

#include <algorithm>

namespace Ostrel::Changelog {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar c)
{
    // Separator_Space covers the no-break and ideographic spaces too; the tab is a control
    // character and needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

// The views point into the caller's text, which must outlive them. Each break character ends a
// line by itself, so "\r\n" yields an extra empty line, which parse() skips.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.sliced(start));
    return lines;
}

const QRegularExpression &versionPattern()
{
    // Anchored at the start, with at most three parts: "1.4.2 beta" gives "1.4.2", while "v1.4"
    // gives nothing.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+(\\.[0-9]+)?"));
    return pattern;
}

const QRegularExpression &datePattern()
{
    static const QRegularExpression pattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}"));
    return pattern;
}

ChangelogEntry heading(const QString &line)
{
    ChangelogEntry entry;
    // parse() has already matched "## ", so there are three characters to cut.
    entry.title = trimBlanks(QStringView(line).sliced(3));
    if (const QRegularExpressionMatch m = versionPattern().match(entry.title); m.hasMatch())
        entry.version = m.captured(0);
    if (const QRegularExpressionMatch m = datePattern().match(entry.title); m.hasMatch())
        entry.date = m.captured(0);
    return entry;
}

// The bullet's item, or nothing when the line is no bullet.
std::optional<ChangelogEntry::Item> bullet(const QString &line)
{
    QStringView rest;
    if (line.startsWith(u"- ") || line.startsWith(u"* "))
        rest = QStringView(line).sliced(2);
    else if (line.startsWith(u'・'))
        rest = QStringView(line).sliced(1);
    else
        return std::nullopt;

    ChangelogEntry::Item item;
    // The marker must follow the bullet directly: a blank in between hides it.
    using Category = ChangelogEntry::Category;
    for (const Category category : {Category::Added, Category::Changed, Category::Fixed, Category::Note}) {
        const QString marker = enumToString(category);
        // The size test must come before the index: a bullet that is only the marker would
        // otherwise be read past its end.
        if (rest.startsWith(marker) && rest.size() > marker.size()
            && (rest[marker.size()] == u'：' || rest[marker.size()] == u':')) {
            item.category = category;
            rest = rest.sliced(marker.size() + 1);
            break;
        }
    }
    item.text = trimBlanks(rest);
    return item;
}

// A whole decimal number with at most one sign, within qint64.
std::optional<qint64> versionNumber(QStringView piece)
{
    QStringView digits = piece;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.sliced(1);
    // Checked by hand because toLongLong() would also accept surrounding whitespace.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    for (const QStringView piece : QStringView(version).split(u'.', Qt::SkipEmptyParts)) {
        if (const std::optional<qint64> number = versionNumber(piece))
            numbers.append(*number);
    }
    return numbers;
}

} // namespace

QList<ChangelogEntry> parse(const QString &text, qsizetype limit)
{
    QList<ChangelogEntry> result;
    if (limit <= 0)
        return result;
    std::optional<ChangelogEntry> open;
    for (const QStringView raw : splitLines(text)) {
        const QString line = trimBlanks(raw);
        if (line.startsWith(u"## ")) {
            if (open)
                result.append(std::move(*open));
            // A moved-from optional still holds a value; without the reset, leaving the loop by
            // the break below would append an emptied entry.
            open.reset();
            // Releases past the limit are never read.
            if (result.size() >= limit)
                break;
            open = heading(line);
        } else if (std::optional<ChangelogEntry::Item> item = bullet(line)) {
            if (open)
                open->items.append(std::move(*item));
        } else if (line.isEmpty() || line.startsWith(u'#')) {
            // Deeper headings such as "### " leave the release open, so bullets beneath them still
            // belong to it.
            continue;
        } else if (open) {
            if (!open->summary.isEmpty())
                open->summary += u'\n';
            open->summary += line;
        }
    }
    if (open)
        result.append(std::move(*open));
    if (result.size() > std::max<qsizetype>(limit, 0))
        result.resize(std::max<qsizetype>(limit, 0));
    return result;
}

bool isNewer(const QString &candidate, const QString &reference)
{
    const QList<qint64> a = versionNumbers(candidate);
    const QList<qint64> b = versionNumbers(reference);
    // Missing parts count as 0, so "1.2" and "1.2.0" are equal and neither is newer. "1.10" is
    // newer than "1.9" because 10 > 9 as numbers, where a text comparison would say the opposite.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = a.value(i, 0);
        const qint64 y = b.value(i, 0);
        if (x != y)
            return x > y;
    }
    return false;
}

} // namespace Ostrel::Changelog
