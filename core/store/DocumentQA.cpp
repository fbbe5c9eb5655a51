/*
 * Scans a text once, line by line, and gathers question-answer pairs from it. Each line is first
 * tested against the shared pattern; a match closes the pending pair and opens a new one, and the
 * lines after it join that pair as aliases or answer text. One matcher, made per call, serves the
 * whole text. A pair reaches the result only when it is closed, and only if its answer is not
 * blank.
 */
#include "core/store/DocumentQA.h"

#include "core/store/TextLines.h"
#include "core/util/Text.h"

#include <QtGlobal>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace Ostrel::DocumentQA {

namespace {

// Compiled once; a pattern is shared safely between threads, matchers are not.
const icu::RegexPattern &compiledPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(questionPattern), 0, parseError, status));
        // The pattern is a constant of the program, so a failure here ends the process instead of
        // reaching the callers.
        if (U_FAILURE(status) || !compiled)
            qFatal("The question-line pattern of document pairs does not compile");
        return compiled;
    }();
    return *pattern;
}

QString trimmedOfWhitespaceAndStars(const QString &text)
{
    const auto trimmed = [](QChar c) {
        return c == QLatin1Char('*') || Text::isWhitespaceOrNewline(c.unicode());
    };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && trimmed(text.at(first)))
        ++first;
    while (last > first && trimmed(text.at(last - 1)))
        --last;
    return text.sliced(first, last - first);
}

std::optional<QString> questionOf(icu::RegexMatcher &matcher, const QString &line)
{
    const icu::UnicodeString subject(reinterpret_cast<const UChar *>(line.utf16()), int32_t(line.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a reference to the subject, not a copy, so the subject must live until the
    // group is read; the next call resets the matcher before using it.
    matcher.reset(subject);
    if (!matcher.matches(status) || U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString group = matcher.group(1, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The group can still carry bold marks: "**Q:** Price?" captures "** Price?", which becomes
    // "Price?". A line such as "Q: **" leaves nothing and does not count as a question.
    const QString question =
        trimmedOfWhitespaceAndStars(QString(reinterpret_cast<const QChar *>(group.getBuffer()), group.length()));
    if (question.isEmpty())
        return std::nullopt;
    return question;
}

QStringList aliasesOf(const QString &line)
{
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char(':') || line.at(i) == QChar(u'：')) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return {};
    QString rest = line.sliced(colon + 1);
    // Both slashes become "、" so that one split serves all separators: "其他問法：A／B/C、D" gives A, B,
    // C and D.
    rest.replace(QChar(u'／'), QChar(u'、')).replace(QLatin1Char('/'), QChar(u'、'));
    QStringList aliases;
    for (const QString &part : rest.split(QChar(u'、'))) {
        const QString trimmed = Text::trimmedSpaces(part);
        if (!trimmed.isEmpty())
            aliases.append(trimmed);
    }
    return aliases;
}

struct Pending
{
    QString question;
    QStringList aliases;
    QStringList answerLines;
};

} // namespace

QList<Pair> extract(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiledPattern().matcher(status));
    if (U_FAILURE(status) || !matcher)
        return {};

    QList<Pair> pairs;
    std::optional<Pending> pending;
    const auto finish = [&] {
        if (pending) {
            const QString answer = Text::trimmedWhitespace(pending->answerLines.join(QLatin1Char('\n')));
            if (!answer.isEmpty())
                pairs.append({pending->question, pending->aliases, answer});
        }
        pending.reset();
    };

    for (const QString &line : TextLines::split(text)) {
        const QString trimmed = Text::trimmedSpaces(line);
        // Questions are tested before headings, since "## Q: Price?" also starts with "#" and
        // would otherwise only close the pending pair.
        if (const auto question = questionOf(*matcher, trimmed)) {
            finish();
            pending = Pending{*question, {}, {}};
            continue;
        }
        if (!pending)
            continue;
        if (trimmed == QStringLiteral("---") || trimmed == QStringLiteral("***")
            || trimmed.startsWith(QLatin1Char('#'))) {
            finish();
        } else if (trimmed.startsWith(QStringLiteral("其他問法")) || trimmed.startsWith(QStringLiteral("同義問法"))) {
            pending->aliases += aliasesOf(trimmed);
        } else {
            // The line goes in untrimmed, so that indentation within the answer survives.
            pending->answerLines.append(line);
        }
    }
    // The last pair has no following line to close it.
    finish();
    return pairs;
}

} // namespace Ostrel::DocumentQA
