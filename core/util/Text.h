#pragma once

// Text helpers shared by every subsystem. Lengths that LINE limits are counted in
// user-perceived characters (grapheme clusters), never bytes or UTF-16 units, so a
// cut never splits an emoji, a flag or a letter with its combining marks.

#include <QString>
#include <QStringView>

namespace Ostrel::Text {

// Number of grapheme clusters in the text.
qsizetype graphemeCount(QStringView text);

// The first `maxGraphemes` grapheme clusters of the text (the whole text when shorter).
QString prefixGraphemes(QStringView text, qsizetype maxGraphemes);

// The last `maxGraphemes` grapheme clusters of the text.
QString suffixGraphemes(QStringView text, qsizetype maxGraphemes);

// Space separators (Zs, which includes U+3000) and tabs.
bool isWhitespace(char32_t c);
// Line breaks: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c);
// isWhitespace plus line breaks.
bool isWhitespaceOrNewline(char32_t c);

// Removes spaces and tabs (including the ideographic space U+3000) at both ends.
QString trimmedSpaces(QStringView text);
// Removes white space and line breaks at both ends.
QString trimmedWhitespace(QStringView text);

// Whether the full-width-to-half-width transform may change the character (ideographic
// space and punctuation, kana, Hangul jamo and compatibility jamo, the halfwidth and
// fullwidth forms and the few symbols they map to).
bool hasWidthVariant(char32_t c);
// Full-width forms to their half-width equivalents ("ＬＩＮＥ　１２３？" to "LINE 123?").
// A text without any character the transform may change (most customers'
// messages) comes back as it is, without the costly transform.
QString halfWidth(QStringView text);
// halfWidth, then Unicode case folding: the form in which user text is compared.
QString foldWidthAndCase(QStringView text);

// Whether the text is written in Traditional Chinese: it holds more characters
// of the traditional script's own (whose simplified form differs) than of the
// simplified script's own. Text in characters shared by both scripts, or
// without Han characters at all, does not count.
bool isTraditionalChinese(QStringView text);

} // namespace Ostrel::Text
