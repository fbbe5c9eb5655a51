/*
 * Reads dates, times and typed answers out of free customer text and converts them to and from
 * their stored forms. parseDate tries its recognisers from the most explicit to the least and
 * keeps the first hit; parseTime tries a clock time, then a spoken hour, then a bare noon.
 * normalize applies the rules of a question's kind to an answer. Text is converted to half width
 * before the patterns run, and an unreadable text gives an absent value. Stored dates are
 * "yyyy-MM-dd" and stored times "HH:mm", which readDate and readTime turn back into Qt types.
 */
#include "core/booking/BookingFlowReading.h"

#include "core/util/Text.h"

#include <QLocale>
#include <QRegularExpression>

#include <unicode/uchar.h>

namespace Ostrel::BookingFlow {

namespace {

// The patterns are written for full Unicode semantics (\d and \s of every
// script), as the customer's text may hold any of them.
QRegularExpression pattern(const char16_t *text, bool caseInsensitive = false)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QString::fromUtf16(text), options);
}

bool matches(const QString &text, const QRegularExpression &re)
{
    return re.match(text).hasMatch();
}

// A whole number written with ASCII digits only; absent for anything else
// (signs, blanks and other scripts included) and for values beyond int.
std::optional<int> decimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// A number inside a date: the whole text as a decimal number, else its Chinese numeral.
std::optional<int> localNumber(const QString &text)
{
    if (auto value = decimal(text))
        return value;
    return cjkNumber(text);
}

std::optional<QDate> existingDate(int year, int month, int day)
{
    // Refuses days the month does not have, such as 30 February, which the simple range checks of
    // the callers let through.
    if (!QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

int numeralValue(QChar c)
{
    switch (c.unicode()) {
    case u'零':
        return 0;
    case u'一':
        return 1;
    case u'二':
    case u'兩':
        return 2;
    case u'三':
        return 3;
    case u'四':
        return 4;
    case u'五':
        return 5;
    case u'六':
        return 6;
    case u'七':
        return 7;
    case u'八':
        return 8;
    case u'九':
        return 9;
    default:
        // Not 0, which is the value of 零. 十 is absent because cjkNumber treats it as a multiplier.
        return -1;
    }
}

// Days are Monday 1 … Sunday 7; 「週末」 is taken as Saturday.
int weekdayNumber(QChar c)
{
    switch (c.unicode()) {
    case u'一':
        return 1;
    case u'二':
        return 2;
    case u'三':
        return 3;
    case u'四':
        return 4;
    case u'五':
        return 5;
    case u'六':
    case u'末':
        return 6;
    case u'日':
    case u'天':
        return 7;
    default:
        return 0;
    }
}

std::optional<QDate> fullDate(const QString &text)
{
    static const QRegularExpression re =
        pattern(u"(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})");
    const auto match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto year = decimal(match.captured(1));
    const auto month = decimal(match.captured(2));
    const auto day = decimal(match.captured(3));
    // The pattern's \d admits digits of every script while decimal() takes ASCII only, so a
    // matched group can still fail to convert.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    return existingDate(*year, *month, *day);
}

std::optional<QDate> monthAndDay(const QString &text, QDate today)
{
    // The lookarounds keep the match from starting or ending inside a longer number or a clock
    // time: "110/12" is not read as 10/12.
    static const QRegularExpression digits = pattern(u"(?<![\\d:])(\\d{1,2})\\s*[/月]\\s*(\\d{1,2})(?![\\d:])");
    // Numerals need a closing 日 or 號, unlike digits. 「十二月二十五日」 is captured as 十二 and 二十五, giving
    // 12 and 25.
    static const QRegularExpression numerals =
        pattern(u"([一二三四五六七八九十]{1,3})\\s*月\\s*([一二三四五六七八九十]{1,3})\\s*[日號]");
    auto match = digits.match(text);
    if (!match.hasMatch())
        match = numerals.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto month = localNumber(match.captured(1));
    const auto day = localNumber(match.captured(2));
    if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    const auto thisYear = existingDate(today.year(), *month, *day);
    if (!thisYear)
        return std::nullopt;
    // A date already past means next year: on 20 December 2025, "1/5" becomes 5 January 2026.
    // Today itself is not past and stays.
    if (*thisYear < today) {
        if (auto nextYear = existingDate(today.year() + 1, *month, *day))
            return nextYear;
    }
    return thisYear;
}

std::optional<QDate> relativeDay(const QString &text, QDate today)
{
    // The order matters: 「大後天」 contains 「後天」, so the offset of three days has to be tested before
    // that of two.
    static const struct
    {
        std::initializer_list<const char16_t *> words;
        int offset;
    } groups[] = {
        {{u"大後天"}, 3},
        {{u"後天"}, 2},
        {{u"明天", u"明晚", u"明早", u"明日"}, 1},
        {{u"今天", u"今晚", u"今早", u"今日"}, 0},
    };
    for (const auto &group : groups) {
        for (const char16_t *word : group.words) {
            if (text.contains(QString::fromUtf16(word)))
                return today.addDays(group.offset);
        }
    }
    return std::nullopt;
}

std::optional<QDate> weekday(const QString &text, QDate today)
{
    // 「下下」 stands before 「下」 because the first alternative that fits is taken.
    static const QRegularExpression re =
        pattern(u"(下下|下|這|本)?\\s*(?:個)?\\s*(?:週|周|星期|禮拜)([一二三四五六日天末])");
    const auto match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int target = weekdayNumber(match.captured(2).front());
    // Days since Monday: Monday 0 … Sunday 6.
    const int sinceMonday = today.dayOfWeek() - 1;
    const QDate monday = today.addDays(-sinceMonday);
    const QString prefix = match.captured(1);
    // Whole weeks to add to this week's Monday. With 這 or 本 the result can be a day that has
    // already passed.
    int offset = 0;
    if (prefix == u"下下")
        offset = 14;
    else if (prefix == u"下")
        offset = 7;
    else if (prefix == u"這" || prefix == u"本")
        offset = 0;
    else
        offset = target > sinceMonday ? 0 : 7; // no prefix: the coming one, today included
    // On a Wednesday sinceMonday is 2. A plain 「週三」 has target 3 > 2, so offset 0 and Monday + 2,
    // which is today; a plain 「週二」 has 2 > 2 false, so offset 7 and Monday + 8, the Tuesday of
    // next week.
    return monday.addDays(offset + target - 1);
}

std::optional<QDate> dayOfMonth(const QString &text, QDate today)
{
    // A number after 月 or a slash belongs to a month and is not read alone: 「2月30日」, refused by
    // monthAndDay, must not turn into the 30th of the current month.
    static const QRegularExpression re = pattern(u"(?<![\\d/月])(\\d{1,2})\\s*[號日](?!\\s*[點時])");
    const auto match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto day = decimal(match.captured(1));
    if (!day || *day < 1 || *day > 31)
        return std::nullopt;
    const auto thisMonth = existingDate(today.year(), today.month(), *day);
    if (!thisMonth)
        return std::nullopt;
    // A day already past moves to the next month: on 20 May, 「5號」 is 5 June. addMonths also
    // carries December over into January of the next year.
    if (*thisMonth < today) {
        const QDate next = today.addMonths(1);
        if (auto nextMonth = existingDate(next.year(), next.month(), *day))
            return nextMonth;
    }
    return thisMonth;
}

// 「早一點」, 「晚一點」, 「快一點」 and 「慢一點」 mean "a little earlier" and the like:
// an hour of 一 without minutes right after one of these is no time of day.
bool isALittle(const QRegularExpressionMatch &match, const QString &text)
{
    if (match.captured(2) != u"一" || match.capturedLength(3) > 0)
        return false;
    const qsizetype at = match.capturedStart(2);
    if (at < 1)
        return false;
    const QChar before = text.at(at - 1);
    return before == u'早' || before == u'晚' || before == u'快' || before == u'慢';
}

// The first hour expression that is not "a little" decides the result, even when it is refused.
// `found` reports that there was one, so the caller can tell a refused time from a text without
// any.
std::optional<QString> spokenTime(const QString &text, bool lenient, bool &found)
{
    // Group 1 is the part of the day, group 2 the hour and group 3 the minutes: 「下午三點半」 gives 下午,
    // 三 and 半. The longer words stand before the single 早 and 晚 so that they are captured whole.
    static const QRegularExpression re =
        pattern(u"(上午|早上|早|中午|下午|午後|晚上|晚間|傍晚|晚|凌晨)?\\s*(\\d{1,2}|[一二兩三四五六七八九十]{1,3})"
                u"\\s*[點時]\\s*(半|\\d{1,2}\\s*分?|[一二三四五六七八九十]{1,3}\\s*分)?");
    found = false;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        if (isALittle(match, text))
            continue;
        found = true;
        const QString hourText = match.captured(2);
        std::optional<int> hour = decimal(hourText);
        if (!hour)
            hour = cjkNumber(hourText);
        if (!hour)
            return std::nullopt;
        int minute = 0;
        if (match.capturedLength(3) > 0) {
            // 分 is removed and the blanks trimmed before converting, since decimal() refuses both:
            // 「30 分」 becomes "30".
            const QString minuteText = Text::trimmedWhitespace(QString(match.captured(3)).remove(u'分'));
            if (minuteText == u"半")
                minute = 30;
            else if (!minuteText.isEmpty())
                minute = decimal(minuteText).value_or(cjkNumber(minuteText).value_or(0));
        }
        int h = *hour;
        const QString period = match.captured(1);
        if (period == u"下午" || period == u"午後" || period == u"晚上" || period == u"晚間" || period == u"傍晚"
            || period == u"晚") {
            // 「下午 3 點」 becomes 15; an hour already in 24-hour form, as in 「下午 15 點」, stays.
            if (h < 12)
                h += 12;
        } else if (period == u"中午") {
            // Noon covers hours on both sides of 12: 「中午 1 點」 is 13, while 11 and 12 stay as they
            // are.
            if (h < 6)
                h += 12;
        } else if (period == u"上午" || period == u"早上" || period == u"早" || period == u"凌晨") {
            // 「凌晨 12 點」 is midnight, hour 0.
            if (h == 12)
                h = 0;
        } else if (h <= 11) {
            // An hour up to 11 without a part of the day is ambiguous and is refused unless
            // `lenient`. Then 1 to 6 are taken as afternoon, so 「3 點」 is 15:00, and 7 to 11 as
            // morning, so 「9 點」 is 09:00. From 12 upwards the hour is taken as it is.
            if (!lenient)
                return std::nullopt;
            if (h >= 1 && h <= 6)
                h += 12;
        }
        if (h > 23 || minute >= 60)
            return std::nullopt;
        return formatTime(h, minute);
    }
    return std::nullopt;
}

// Characters with a Unicode numeric type: digits of every script and numerals
// such as 一.
bool hasNumericType(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Being undecided is an accepted answer for dates and amounts alike. 「還沒決定」, which invalidHint
// suggests to the customer, matches through 「還沒」.
const QRegularExpression &undecidedPhrases()
{
    static const QRegularExpression re =
        pattern(u"還沒|尚未|未定|不確定|不一定|沒有預算|沒預算|不限|都可以|都行|再說|看情況|待定|無上限", true);
    return re;
}

// Checks only that the text resembles a date or a period. The answer is kept in the customer's
// words, as 「下個月中」 has no single calendar date.
bool looksLikeDateAnswer(const QString &text)
{
    static const QRegularExpression shapes =
        pattern(u"\\d{1,2}\\s*[/月.\\-]\\s*\\d{1,2}|\\d{1,2}\\s*(號|日|月)|[一二三四五六七八九十]+\\s*月", true);
    static const QRegularExpression words =
        pattern(u"今天|明天|後天|今晚|明晚|週[一二三四五六日末]|星期|禮拜|假日|平日|這個月|下個月|下週|這週|月底|月初|"
                u"月中|年底|年初|過年|春節|中秋|端午|聖誕|暑假|寒假|上旬|中旬|下旬|\\d{4}\\s*年",
                true);
    return matches(text, shapes) || matches(text, words) || matches(text, undecidedPhrases());
}

bool looksLikeAmountAnswer(const QString &text)
{
    static const QRegularExpression digits = pattern(u"[0-9０-９]", true);
    static const QRegularExpression numerals = pattern(u"[一二兩三四五六七八九十百千萬]+\\s*(萬|千|百|元|塊|k)", true);
    static const QRegularExpression vague = pattern(u"幾萬|幾千|上萬", true);
    return matches(text, digits) || matches(text, numerals) || matches(text, vague)
        || matches(text, undecidedPhrases());
}

std::optional<QString> normalizeNumber(const QString &answer)
{
    static const QRegularExpression digits = pattern(u"\\d+");
    // Only the first run of digits counts, and it must lie in 1 to 999: 「2大1小」 gives "2". If it is
    // out of range or missing, numerals are tried, so 「兩位」 also gives "2".
    const auto match = digits.match(answer);
    if (match.hasMatch()) {
        if (auto value = decimal(match.captured(0)); value && *value >= 1 && *value <= 999)
            return QString::number(*value);
    }
    if (auto value = cjkNumber(answer); value && *value >= 1)
        return QString::number(*value);
    return std::nullopt;
}

std::optional<QString> normalizePhone(const QString &answer)
{
    QString kept;
    for (const char32_t c : answer.toUcs4()) {
        // Separators and words fall away: "02-1234 5678" is kept as "0212345678", ten characters
        // and so within the limit.
        if (hasNumericType(c))
            kept.append(QString::fromUcs4(&c, 1));
    }
    const qsizetype count = Text::graphemeCount(kept);
    if (count < 8 || count > 10)
        return std::nullopt;
    return kept;
}

std::optional<QString> normalizeChoice(const QString &answer, const QStringList &options)
{
    const QString lowered = answer.toLower();
    // An exact match is sought through all options first. Otherwise the answer 「包廂」 would be
    // caught by an earlier option 「大包廂」, which contains it.
    for (const QString &option : options) {
        if (option.toLower() == lowered)
            return option;
    }
    // A single character is not searched for inside the options: with 「12 人」 and 「4 人」, the answer
    // "2" would hit the first, though it means the second. It falls through to the numbering
    // below.
    const bool longAnswer = Text::graphemeCount(answer) > 1;
    for (const QString &option : options) {
        // An empty option would be "contained" in every answer; it is no choice.
        if (option.isEmpty())
            continue;
        const QString candidate = option.toLower();
        if (lowered.contains(candidate) || (longAnswer && candidate.contains(lowered)))
            return option;
    }
    // Tried last, so an option that is itself a number wins over a position in the list. Positions
    // count from 1.
    if (auto k = decimal(answer); k && *k >= 1 && *k <= options.size())
        return options.at(*k - 1);
    return std::nullopt;
}

} // namespace

QString formatDate(QDate date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDate> readDate(const QString &text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString formatTime(int hour, int minute)
{
    // Both parts are padded to two digits, so 9 and 5 give "09:05". Ranges are not checked here;
    // the callers do that.
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

std::optional<QTime> readTime(const QString &text)
{
    // "9:5" is accepted and "9:5:0", with three pieces, is not. Only upper limits are tested
    // below, because decimal() yields no negative numbers.
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto hour = decimal(pieces.at(0));
    const auto minute = decimal(pieces.at(1));
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    return QTime(*hour, *minute);
}

bool isValidDate(const QString &text)
{
    return readDate(text).has_value();
}

bool isValidTime(const QString &text)
{
    return readTime(text).has_value();
}

QString narrowWeekday(QDate date)
{
    // The locale is fixed, so the weekday does not vary with the system's language settings.
    return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
        .dayName(date.dayOfWeek(), QLocale::NarrowFormat);
}

QString pretty(const QString &date)
{
    const auto day = readDate(date);
    // Text that is not a stored date is shown unchanged instead of being lost.
    if (!day)
        return date;
    return QStringLiteral("%1 月 %2 日（%3）").arg(day->month()).arg(day->day()).arg(narrowWeekday(*day));
}

// Reads the first numeral in the text, skipping what precedes it and stopping at the first other
// character after it. 「二十五」: 二 is pending, 十 turns it into 20, 五 is added, giving 25. 「十二」: 十 with
// nothing pending counts as 10, giving 12.
std::optional<int> cjkNumber(const QString &text)
{
    int total = 0;
    int pending = 0;
    bool seen = false;
    for (const QChar c : text) {
        if (c == u'十') {
            total += 10 * (pending <= 1 ? 1 : pending);
            pending = 0;
            seen = true;
        } else if (const int value = numeralValue(c); value >= 0) {
            pending = value;
            seen = true;
        } else if (seen) {
            return total + pending;
        }
    }
    if (!seen)
        return std::nullopt;
    return total + pending;
}

std::optional<QString> parseDate(const QString &message, const QDateTime &now, const QTimeZone &zone)
{
    const QString text = Text::halfWidth(message);
    // "Today" is taken in the given zone, since the same moment can fall on different days
    // elsewhere and every relative date depends on it.
    const QDate today = now.toTimeZone(zone).date();
    // The full date has to be tried first: monthAndDay would also match the 10/12 in "2027/10/12"
    // and lose the year.
    std::optional<QDate> date = fullDate(text);
    if (!date)
        date = monthAndDay(text, today);
    if (!date)
        date = relativeDay(text, today);
    if (!date)
        date = weekday(text, today);
    if (!date)
        date = dayOfMonth(text, today);
    if (!date)
        return std::nullopt;
    return formatDate(*date);
}

std::optional<QString> parseTime(const QString &message, bool lenient)
{
    const QString text = Text::halfWidth(message);
    static const QRegularExpression clock = pattern(u"(?<!\\d)([01]?\\d|2[0-3])\\s*:\\s*([0-5]\\d)(?!\\d)");
    if (const auto match = clock.match(text); match.hasMatch()) {
        // The pattern allows blanks around the colon, so the pieces are trimmed before decimal(),
        // which refuses blanks.
        const QStringList pieces = match.captured(0).split(u':');
        const auto hour = decimal(Text::trimmedWhitespace(pieces.value(0)));
        const auto minute = decimal(Text::trimmedWhitespace(pieces.value(1)));
        if (hour && minute)
            return formatTime(*hour, *minute);
    }
    bool spoken = false;
    const std::optional<QString> time = spokenTime(text, lenient, spoken);
    // A spoken hour that was refused ends the search here, so the bare 中午 test below cannot
    // replace it with 12:00.
    if (spoken)
        return time;
    if (text.contains(u"中午"))
        return QStringLiteral("12:00");
    return std::nullopt;
}

std::optional<QString> normalize(const QString &answer, const BookingField &field)
{
    // Blank answers are refused for every kind before the switch. The length limits below count
    // graphemes, so a cut does not split a visible character.
    const QString text = Text::trimmedWhitespace(Text::halfWidth(answer));
    if (text.isEmpty())
        return std::nullopt;
    using Kind = BookingField::Kind;
    switch (field.kind) {
    case Kind::Text:
        return Text::prefixGraphemes(text, 200);
    case Kind::Number:
        return normalizeNumber(text);
    case Kind::Phone:
        return normalizePhone(text);
    case Kind::Choice:
        return normalizeChoice(text, field.options);
    case Kind::Date:
        if (looksLikeDateAnswer(text))
            return Text::prefixGraphemes(text, 60);
        return std::nullopt;
    case Kind::Amount:
        if (looksLikeAmountAnswer(text))
            return Text::prefixGraphemes(text, 60);
        return std::nullopt;
    case Kind::LongText:
        return Text::prefixGraphemes(text, 1000);
    }
    return std::nullopt;
}

} // namespace Ostrel::BookingFlow
