/*
 * Checks a model's answer against the texts it was allowed to use and rejects it when a number or
 * web address has no match there. Both sides go through the same width conversion and comma
 * removal before numbers are compared. A number passes if it stands whole in the allowed text or
 * if its digits can be put together from neighbouring digit groups on one line. Numbers are
 * checked before addresses, and the first mismatch decides the verdict.
 */
#include "core/ai/HallucinationGuard.h"

#include "core/util/Text.h"

#include <unicode/uchar.h>

namespace Ostrel::HallucinationGuard {

namespace {

// Decimal digits only (0-9 and the other scripts' digits). Chinese numerals
// are words here: the 一 of 週一 or 套餐一 must neither border a number nor
// join its digits.
bool isNumeric(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL;
}

QString withoutCommas(QString text)
{
    text.remove(u',');
    text.remove(u'，');
    return text;
}

// The decimal digits of a text, in order.
QString digits(const QString &text)
{
    // Separators are dropped, so "10:30" gives "1030".
    QString result;
    for (const char32_t c : text.toUcs4()) {
        if (isNumeric(c))
            result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

// The maximal runs of decimal digits of one line, in order.
QStringList digitGroups(const QString &line)
{
    QStringList groups;
    QString current;
    for (const char32_t c : line.toUcs4()) {
        if (isNumeric(c)) {
            current.append(QString::fromUcs4(&c, 1));
        } else if (!current.isEmpty()) {
            groups.append(current);
            current.clear();
        }
    }
    // A run that reaches the end of the line has no following character to close it.
    if (!current.isEmpty())
        groups.append(current);
    return groups;
}

// The code point that ends just before `at`, or that starts at `at`.
char32_t codePointBefore(const QString &text, qsizetype at)
{
    // Needs `at` to be at least 1. Digits outside the basic plane take two UTF-16 units, so
    // looking at one unit would miss them.
    const QChar low = text[at - 1];
    if (low.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[at - 2], low);
    return low.unicode();
}

char32_t codePointAt(const QString &text, qsizetype at)
{
    // Needs `at` to be inside the text. A surrogate without its partner is returned as it is.
    const QChar high = text[at];
    if (high.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(high, text[at + 1]);
    return high.unicode();
}

// Whether `number` occurs in `text` with no decimal digit right before or after it.
bool containsWholeNumber(const QString &text, const QString &number)
{
    // The search moves on by one position after a rejected hit, because a later one may stand
    // alone: "11" fails inside "211 11" at first and then matches at the end.
    for (qsizetype from = text.indexOf(number); from >= 0; from = text.indexOf(number, from + 1)) {
        const qsizetype end = from + number.size();
        const bool digitBefore = from > 0 && isNumeric(codePointBefore(text, from));
        const bool digitAfter = end < text.size() && isNumeric(codePointAt(text, end));
        if (!digitBefore && !digitAfter)
            return true;
    }
    return false;
}

// Whether the digits equal the concatenation of consecutive digit groups of one line.
bool digitsOnOneLine(const QList<QStringList> &lineGroups, const QString &wanted)
{
    for (const auto &groups : lineGroups) {
        for (qsizetype first = 0; first < groups.size(); ++first) {
            // Joining starts only at a group that begins the wanted digits, and groups are used
            // whole, never in part.
            if (!wanted.startsWith(groups[first]))
                continue;
            QString joined;
            // With the line "02-1234-5678" and the wanted "0212345678", the joined text grows from
            // "02" to "021234" to a match. It stops once it is as long as the wanted digits, since
            // more groups could only make it longer.
            for (qsizetype last = first; last < groups.size() && joined.size() < wanted.size(); ++last) {
                joined += groups[last];
                if (joined == wanted)
                    return true;
            }
        }
    }
    return false;
}

qsizetype codePointCount(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

const QRegularExpression &numberRegex()
{
    static const QRegularExpression regex = [] {
        // A match starts and ends with a digit, so the full stop after "3,500." stays out, while
        // "10:00-12:00" is taken as one number. The Unicode option lets \d match the digits of
        // other scripts as well.
        QRegularExpression r(QStringLiteral("\\d[\\d,，.:：/\\-]*\\d|\\d"),
                             QRegularExpression::UseUnicodePropertiesOption);
        if (!r.isValid())
            qFatal("HallucinationGuard: the number pattern does not compile");
        return r;
    }();
    return regex;
}

const QRegularExpression &urlRegex()
{
    static const QRegularExpression regex = [] {
        QRegularExpression r(QStringLiteral("(https?://[^\\s]+|www\\.[^\\s]+)"),
                             QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (!r.isValid())
            qFatal("HallucinationGuard: the address pattern does not compile");
        return r;
    }();
    return regex;
}

// Separators other than commas stay in the result: "1,200" becomes "1200", but "10/12" is kept as
// written.
QStringList numbers(const QString &text)
{
    QStringList result;
    const QString converted = Text::halfWidth(text);
    auto it = numberRegex().globalMatch(converted);
    while (it.hasNext())
        result.append(withoutCommas(it.next().captured(0)));
    return result;
}

// Lower-cased because check() compares addresses without regard to case.
QStringList urls(const QString &text)
{
    QStringList result;
    auto it = urlRegex().globalMatch(text);
    while (it.hasNext())
        result.append(it.next().captured(0).toLower());
    return result;
}

Verdict check(const QString &answer, const QStringList &allowed)
{
    // Joining with line breaks keeps the entries apart, so digits from two different texts can
    // never be combined into one number.
    const QString allowedText = withoutCommas(Text::halfWidth(allowed.join(u'\n')));
    QList<QStringList> lineGroups;
    for (const auto &line : allowedText.split(u'\n'))
        lineGroups.append(digitGroups(line));

    for (const auto &number : numbers(answer)) {
        const QString d = digits(number);
        // Single digits pass unchecked. Counting code points keeps one digit stored as two UTF-16
        // units from being taken for two digits.
        if (codePointCount(d) < 2)
            continue;
        if (containsWholeNumber(allowedText, number))
            continue;
        // Accepts a different way of writing the same digits: "10/12" passes when a line says "10
        // 月 12 日", whose groups 10 and 12 join to "1012".
        if (digitsOnOneLine(lineGroups, d))
            continue;
        return Verdict::fail(QStringLiteral("回覆中的數字「") + number + QStringLiteral("」不在參考資料中"));
    }

    const QString lowerAllowed = allowedText.toLower();
    // The address pattern runs up to the next white space, so it also takes in punctuation that
    // closes the sentence. These marks are trimmed from both ends before the comparison, while the
    // message quotes the address untrimmed.
    static const QString strip = QStringLiteral("。，,.)）");
    for (const auto &url : urls(answer)) {
        qsizetype first = 0;
        qsizetype last = url.size();
        while (first < last && strip.contains(url[first]))
            ++first;
        while (last > first && strip.contains(url[last - 1]))
            --last;
        if (!lowerAllowed.contains(url.mid(first, last - first)))
            return Verdict::fail(QStringLiteral("回覆中的網址「") + url + QStringLiteral("」不在參考資料中"));
    }
    return Verdict::pass();
}

} // namespace Ostrel::HallucinationGuard
