/*
 * Checks the model's reading of a customer message against the message itself and drops what has
 * no support there. The small predicates look for traces of a date, a time, a count, a phone
 * number, an amount or a name; filteredByEvidence picks the ones that fit each value. A value that
 * answers the pending question needs less proof, or none. Values are kept whole or removed, not
 * corrected, and the predicates share no state beyond their patterns, each compiled once on first
 * use.
 */
#include "core/booking/BookingExtracted.h"

#include "core/text/TextTokenizer.h"
#include "core/util/Text.h"

#include <QRegularExpression>

namespace Ostrel {

namespace {

// The Unicode option widens \d beyond ASCII digits, and ignoring case lets "PM" or "K" match the
// lowercase patterns.
QRegularExpression evidence(const char16_t *text)
{
    return QRegularExpression(QString::fromUtf16(text), QRegularExpression::UseUnicodePropertiesOption
                                                            | QRegularExpression::CaseInsensitiveOption);
}

bool any(const QString &m, std::initializer_list<const QRegularExpression *> patterns)
{
    for (const QRegularExpression *re : patterns) {
        if (re->match(m).hasMatch())
            return true;
    }
    return false;
}

// Weak evidence, used only while a date or time is being asked for: a bare "15" then counts as an
// answer, but not otherwise.
bool hasNumeral(const QString &m)
{
    static const QRegularExpression re = evidence(u"[0-9一二兩三四五六七八九十]");
    return re.match(m).hasMatch();
}

bool hasDateExpression(const QString &m)
{
    static const QRegularExpression shapes = evidence(u"\\d{1,2}\\s*[/月.\\-]\\s*\\d{1,2}");
    static const QRegularExpression days = evidence(u"\\d{1,2}\\s*(號|日)");
    static const QRegularExpression words = evidence(
        u"今天|明天|後天|大後天|今晚|明晚|週[一二三四五六日末]|星期|禮拜|假日|平日|這個月|下個月|下週|這週|月底|月初");
    return any(m, {&shapes, &days, &words});
}

bool hasTimeExpression(const QString &m)
{
    static const QRegularExpression clock = evidence(u"\\d{1,2}\\s*[:：點時]");
    static const QRegularExpression numerals = evidence(u"[一二兩三四五六七八九十]+\\s*點");
    static const QRegularExpression words =
        evidence(u"上午|下午|中午|早上|晚上|傍晚|晚間|清晨|凌晨|午餐|晚餐|早餐|\\d\\s*(am|pm)");
    return any(m, {&clock, &numerals, &words});
}

// A number needs a counter after it: "4位" matches, "4" alone does not.
bool hasCount(const QString &m)
{
    static const QRegularExpression re =
        evidence(u"([0-9]+|[一二兩三四五六七八九十]+)\\s*(位|人|個|名|大人|小孩|小朋友|份|台|件)");
    return re.match(m).hasMatch();
}

bool hasParty(const QString &m)
{
    static const QRegularExpression re = evidence(u"我們|一家|全家|我跟|我和|自己一個|一個人|兩個人");
    return re.match(m).hasMatch();
}

// The digit run has no boundaries, so a run longer than 10 digits matches as well.
bool hasPhone(const QString &m)
{
    static const QRegularExpression re = evidence(u"\\d{8,10}|\\d{2,4}[- ]\\d{3,4}[- ]\\d{3,4}");
    return re.match(m).hasMatch();
}

// Looser than hasDateExpression, for date questions among the fields: "5月" or "年底" is enough here,
// while the dialogue's own date needs more than a month.
bool hasDateAnswer(const QString &m)
{
    static const QRegularExpression shapes =
        evidence(u"\\d{1,2}\\s*[/月.\\-]\\s*\\d{1,2}|\\d{1,2}\\s*(號|日|月)|[一二三四五六七八九十]+\\s*月");
    static const QRegularExpression words =
        evidence(u"今天|明天|後天|今晚|明晚|週[一二三四五六日末]|星期|禮拜|假日|平日|這個月|下個月|下週|這週|月底|月初|"
                 u"月中|年底|年初|過年|春節|中秋|端午|聖誕|暑假|寒假|上旬|中旬|下旬|\\d{4}\\s*年");
    return any(m, {&shapes, &words});
}

bool hasAmount(const QString &m)
{
    static const QRegularExpression re = evidence(u"預算|經費|[0-9一二兩三四五六七八九十百千]+\\s*(萬|千|元|塊|k)|幾萬|幾千");
    return re.match(m).hasMatch();
}

bool hasNameCue(const QString &m)
{
    static const QRegularExpression re = evidence(u"先生|小姐|女士|太太|我是|我叫|敝姓|姓|稱呼");
    return re.match(m).hasMatch();
}

bool isNameField(const BookingField &field)
{
    return field.kind == BookingField::Kind::Text
        && (field.name.contains(u"姓名") || field.name.contains(u"稱呼") || field.name.contains(u"名字"));
}

bool containsIgnoringCase(const QString &haystack, const QString &needle)
{
    return !needle.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

// A value found in the message is normally kept. With another question pending, "台北" as the whole
// message is dropped for this field, but "台北" taken from "在台北辦" stays. A value of one grapheme, or
// one not found in the message, needs the field to be asked for or named.
bool textAnswerStays(const QString &v, const QString &m, const BookingField &field, bool expected, bool named,
                     bool openingMessage)
{
    if (Text::graphemeCount(v) >= 2 && containsIgnoringCase(m, v)) {
        // A value equal to the whole message, while another question was pending,
        // is the model filling a form with whatever the customer typed.
        if (openingMessage || expected || named
            || TextTokenizer::normalized(v) != TextTokenizer::normalized(m))
            return true;
    } else if (expected || named) {
        return true;
    }
    // Last chance for name questions: a cue such as "我姓" supports a value even if the earlier
    // checks did not.
    return isNameField(field) && hasNameCue(m);
}

// Being the pending question is enough for each kind except Text, which has its own rules. Naming
// the field in the message does not help Phone or Choice.
bool answerStays(const QString &v, const QString &m, const BookingField &field, bool expected, bool named,
                 bool openingMessage)
{
    using Kind = BookingField::Kind;
    switch (field.kind) {
    case Kind::Text:
        return textAnswerStays(v, m, field, expected, named, openingMessage);
    case Kind::Number:
        return expected || named || hasCount(m) || hasParty(m);
    case Kind::Phone:
        return expected || hasPhone(m);
    case Kind::Choice:
        if (expected)
            return true;
        for (const QString &option : field.options) {
            if (containsIgnoringCase(m, option))
                return true;
        }
        return false;
    case Kind::Date:
        return expected || named || hasDateAnswer(m);
    case Kind::Amount:
        return expected || named || hasAmount(m);
    case Kind::LongText:
        return expected || named;
    }
    return false;
}

} // namespace

BookingExtracted BookingExtracted::filteredByEvidence(const QString &message, const BookingSettings &settings,
                                                      const std::optional<BookingFlow::Step> &expecting) const
{
    using StepKind = BookingFlow::Step::Kind;
    // Full-width input is folded first, so "３／５" can match patterns written with ASCII digits and
    // a slash.
    const QString m = Text::halfWidth(message);
    BookingExtracted result;
    result.wantsCancel = wantsCancel;

    const bool expectingDate = expecting && expecting->kind == StepKind::AskDate;
    const bool expectingTime = expecting && expecting->kind == StepKind::AskTime;
    // "3/5" supports a date at any point in the dialogue; "5" supports one only while the date is
    // the pending question.
    if (date && (hasDateExpression(m) || (expectingDate && hasNumeral(m))))
        result.date = date;
    if (time && (hasTimeExpression(m) || (expectingTime && hasNumeral(m))))
        result.time = time;

    // Starts from a full copy and removes entries, so only keys that belong to a configured
    // question are tested.
    result.values = values;
    for (const BookingField &field : settings.fields) {
        const QString key = field.key();
        const auto found = values.constFind(key);
        if (found == values.constEnd())
            continue;
        const bool expected = expecting && expecting->isAskField() && expecting->field->key() == key;
        const bool named = !field.name.isEmpty() && m.contains(field.name);
        // No pending step means the opening message, where a text value may equal the whole
        // message.
        if (!answerStays(*found, m, field, expected, named, !expecting.has_value()))
            result.values.remove(key);
    }
    return result;
}

} // namespace Ostrel
