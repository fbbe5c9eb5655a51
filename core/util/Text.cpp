#include "core/util/Text.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace Ostrel::Text {

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefixGraphemes(QStringView text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype taken = 0;
    qsizetype end = 0;
    while (taken < maxGraphemes) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text.toString();
        end = next;
        ++taken;
    }
    return text.first(end).toString();
}

QString suffixGraphemes(QStringView text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toEnd();
    qsizetype taken = 0;
    qsizetype start = text.size();
    while (taken < maxGraphemes) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            return text.toString();
        start = previous;
        ++taken;
    }
    return text.sliced(start).toString();
}

bool isWhitespace(char32_t c)
{
    return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isLineBreak(c) || isWhitespace(c);
}

namespace {

template<class Predicate>
QString trimmedBy(QStringView text, Predicate isTrimmed)
{
    const auto ucs4 = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = ucs4.size();
    while (first < last && isTrimmed(char32_t(ucs4[first])))
        ++first;
    while (last > first && isTrimmed(char32_t(ucs4[last - 1])))
        --last;
    if (first == 0 && last == ucs4.size())
        return text.toString();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs4.constData()) + first, last - first);
}

// ICU transliterators are expensive to build and not safe to share between
// threads, so each thread keeps its own.
icu::Transliterator *fullwidthToHalfwidth()
{
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> created(
            icu::Transliterator::createInstance("Fullwidth-Halfwidth", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            created.reset();
        return created;
    }();
    return transliterator.get();
}

icu::Transliterator *scriptConverter(const char *id)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> created(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status))
        created.reset();
    return created.release();
}

icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

QString trimmedSpaces(QStringView text)
{
    return trimmedBy(text, isWhitespace);
}

QString trimmedWhitespace(QStringView text)
{
    return trimmedBy(text, isWhitespaceOrNewline);
}

bool hasWidthVariant(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x2190 && c <= 0x2193) || c == 0x2502 || c == 0x25A0 || c == 0x25CB || (c >= 0xA2 && c <= 0xAF)
        || c == 0x20A9;
}

QString halfWidth(QStringView text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar unit) { return hasWidthVariant(unit.unicode()); }))
        return text.toString();
    auto *transliterator = fullwidthToHalfwidth();
    if (!transliterator)
        return text.toString();
    icu::UnicodeString converted = toIcu(text);
    transliterator->transliterate(converted);
    return fromIcu(converted);
}

QString foldWidthAndCase(QStringView text)
{
    icu::UnicodeString converted = toIcu(halfWidth(text));
    converted.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(converted);
}

bool isTraditionalChinese(QStringView text)
{
    thread_local std::unique_ptr<icu::Transliterator> toSimplified(scriptConverter("Hant-Hans"));
    thread_local std::unique_ptr<icu::Transliterator> toTraditional(scriptConverter("Hans-Hant"));
    if (!toSimplified || !toTraditional)
        return false;
    int traditionalOnly = 0;
    int simplifiedOnly = 0;
    // Character by character: a conversion of the whole text could let one
    // script's character hide the other's.
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (QChar::script(c) != QChar::Script_Han)
            continue;
        icu::UnicodeString simplified = toIcu(one);
        toSimplified->transliterate(simplified);
        icu::UnicodeString traditional = toIcu(one);
        toTraditional->transliterate(traditional);
        const bool changesToSimplified = fromIcu(simplified) != one;
        const bool changesToTraditional = fromIcu(traditional) != one;
        if (changesToSimplified && !changesToTraditional)
            ++traditionalOnly;
        else if (changesToTraditional && !changesToSimplified)
            ++simplifiedOnly;
    }
    // Some characters belong to both scripts but are converted as if simplified
    // (台, 后), so the script with more characters of its own decides.
    return traditionalOnly > simplifiedOnly;
}

} // namespace Ostrel::Text
