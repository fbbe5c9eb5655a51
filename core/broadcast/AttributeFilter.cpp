/*
 * Describes an audience by gender, age, area, phone system, days since joining and tags, and turns
 * it into the condition JSON for LINE, a readable summary and an estimated head count. problems()
 * and demographicJSON() belong together: the second silently leaves out values it does not know,
 * so a filter must pass the first before it is sent. Both check against the same step and area
 * lists. Upper limits are exclusive in the conditions. Tags appear in the summary and the stored
 * JSON but play no part in the conditions or the estimate.
 */
#include "core/broadcast/AttributeFilter.h"

#include "core/util/Json.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace Ostrel {

namespace {

const QString male = QStringLiteral("male");
const QString female = QStringLiteral("female");
const QString ios = QStringLiteral("ios");
const QString android = QStringLiteral("android");

// The comparison is exact, so "TW_01" or a city's name is not a known area.
bool isKnownArea(const QString &code)
{
    for (const auto &[known, name] : AttributeFilter::areaNames()) {
        if (known == code)
            return true;
    }
    return false;
}

// The entries of `values` that are one of `known`, in order.
QStringList knownOnly(const QStringList &values, std::initializer_list<QString> known)
{
    QStringList kept;
    for (const QString &value : values) {
        if (std::find(known.begin(), known.end(), value) != known.end())
            kept.append(value);
    }
    return kept;
}

// A limit that is one of the offered steps, else -1 (the steps are all positive).
int offered(const std::optional<int> &value, const QList<int> &steps)
{
    return value && steps.contains(*value) ? *value : -1;
}

QJsonArray strings(const QStringList &values)
{
    return Json::stringArray(values);
}

// The numbers of a demographic key: the runs of ASCII digits. A run too long to
// be a number is left out rather than read wrong.
QList<int> numbersOf(const QString &key)
{
    QList<int> numbers;
    qint64 value = 0;
    int digits = 0;
    const auto flush = [&] {
        // Nine digits make at most 999,999,999, which fits an int, so the conversion cannot
        // overflow. The digits > 0 test keeps the gaps between numbers from adding zeros.
        if (digits > 0 && digits <= 9)
            numbers.append(int(value));
        value = 0;
        digits = 0;
    };
    for (const QChar c : key) {
        if (c >= u'0' && c <= u'9') {
            // Stops adding after the tenth digit, which keeps value far inside qint64 however long
            // the run is. The digits are still counted, so flush() can tell that the run was too
            // long.
            if (digits <= 9)
                value = value * 10 + (c.unicode() - u'0');
            ++digits;
        } else {
            flush();
        }
    }
    // Needed for a key that ends in a digit: without it "from15to19" would give only 15.
    flush();
    return numbers;
}

double share(const QList<LineDemographics::Item> &items, const auto &counts)
{
    double sum = 0;
    for (const auto &item : items) {
        if (counts(item))
            sum += item.percentage;
    }
    return sum / 100.0;
}

// Replaces 臺 by 台, so that the two spellings of names such as 台北 compare equal. The text is taken
// by value because replace() changes it in place.
QString replaceTai(QString text)
{
    return text.replace(QChar(0x81FA), QChar(0x53F0));
}

// Maps a statistics key to the days it covers. Neighbouring ranges share their boundary, and the
// boundaries are the values of friendSteps(), so a limit set at a step never cuts through a range.
struct PeriodRange
{
    const char16_t *key;
    int from;
    int to;
};

// The last range ends at 99999, the same number estimate() uses for a missing upper limit. The two
// must stay equal, or people of more than 365 days would drop out of an open-ended filter.
constexpr PeriodRange periodRanges[] = {
    {u"within7days", 0, 7},       {u"within30days", 7, 30},     {u"within90days", 30, 90},
    {u"within180days", 90, 180}, {u"within365days", 180, 365}, {u"over365days", 365, 99999},
};

} // namespace

// The accepted age limits, used both to report a bad limit and to leave it out of the conditions.
// A step added here is sent to LINE as "age_" and the number, so it must be one that LINE knows.
const QList<int> &AttributeFilter::ageSteps()
{
    static const QList<int> steps{15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70};
    return steps;
}

// Sent as "day_" and the number, so the same care applies as for the ages. The ranges used by
// estimate() have to be extended along with it.
const QList<int> &AttributeFilter::friendSteps()
{
    static const QList<int> steps{7, 30, 90, 180, 365};
    return steps;
}

const QList<std::pair<QString, QString>> &AttributeFilter::areaNames()
{
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("tw_01"), QStringLiteral("台北市")}, {QStringLiteral("tw_02"), QStringLiteral("新北市")},
        {QStringLiteral("tw_03"), QStringLiteral("桃園市")}, {QStringLiteral("tw_04"), QStringLiteral("台中市")},
        {QStringLiteral("tw_05"), QStringLiteral("台南市")}, {QStringLiteral("tw_06"), QStringLiteral("高雄市")},
        {QStringLiteral("tw_07"), QStringLiteral("基隆市")}, {QStringLiteral("tw_08"), QStringLiteral("新竹市")},
        {QStringLiteral("tw_09"), QStringLiteral("嘉義市")}, {QStringLiteral("tw_10"), QStringLiteral("新竹縣")},
        {QStringLiteral("tw_11"), QStringLiteral("苗栗縣")}, {QStringLiteral("tw_12"), QStringLiteral("彰化縣")},
        {QStringLiteral("tw_13"), QStringLiteral("南投縣")}, {QStringLiteral("tw_14"), QStringLiteral("雲林縣")},
        {QStringLiteral("tw_15"), QStringLiteral("嘉義縣")}, {QStringLiteral("tw_16"), QStringLiteral("屏東縣")},
        {QStringLiteral("tw_17"), QStringLiteral("宜蘭縣")}, {QStringLiteral("tw_18"), QStringLiteral("花蓮縣")},
        {QStringLiteral("tw_19"), QStringLiteral("台東縣")}, {QStringLiteral("tw_20"), QStringLiteral("澎湖縣")},
        {QStringLiteral("tw_21"), QStringLiteral("金門縣")}, {QStringLiteral("tw_22"), QStringLiteral("連江縣")},
    };
    return names;
}

// An unknown code is returned as it is, so a summary shows the code instead of a gap.
QString AttributeFilter::areaName(const QString &code)
{
    for (const auto &[known, name] : areaNames()) {
        if (known == code)
            return name;
    }
    return code;
}

// Tags are not counted, so a filter with tags alone gives false. A limit counts as soon as it is
// set, even if it is 0 or not an offered step.
bool AttributeFilter::hasDemographics() const
{
    return !genders.isEmpty() || !areas.isEmpty() || !appTypes.isEmpty() || ageFrom || ageTo || friendFrom
           || friendTo;
}

QStringList AttributeFilter::problems() const
{
    QStringList found;
    // Equal limits are refused as well: the upper one is exclusive, so from 30 to 30 would match
    // nobody.
    if (ageFrom && ageTo && *ageFrom >= *ageTo)
        found.append(QStringLiteral("年齡的上限要大於下限"));
    if (friendFrom && friendTo && *friendFrom >= *friendTo)
        found.append(QStringLiteral("加入天數的上限要大於下限"));

    // Values a stored filter may hold that LINE would not take.
    QStringList unknownGenders;
    for (const QString &gender : genders) {
        if (gender != male && gender != female)
            unknownGenders.append(gender);
    }
    if (!unknownGenders.isEmpty())
        found.append(QStringLiteral("不認得的性別：") + unknownGenders.join(u'、'));
    QStringList unknownAges;
    // Both ends go through the same check and an unset one is skipped. From 22 to 40 reports only
    // 22, as 40 is an offered step.
    for (const auto &age : {ageFrom, ageTo}) {
        if (age && !ageSteps().contains(*age))
            unknownAges.append(QString::number(*age));
    }
    if (!unknownAges.isEmpty())
        found.append(QStringLiteral("不認得的年齡：") + unknownAges.join(u'、'));
    QStringList unknownAreas;
    for (const QString &area : areas) {
        if (!isKnownArea(area))
            unknownAreas.append(area);
    }
    if (!unknownAreas.isEmpty())
        found.append(QStringLiteral("不認得的縣市：") + unknownAreas.join(u'、'));
    QStringList unknownApps;
    for (const QString &app : appTypes) {
        if (app != ios && app != android)
            unknownApps.append(app);
    }
    if (!unknownApps.isEmpty())
        found.append(QStringLiteral("不認得的手機系統：") + unknownApps.join(u'、'));
    QStringList unknownPeriods;
    for (const auto &days : {friendFrom, friendTo}) {
        if (days && !friendSteps().contains(*days))
            unknownPeriods.append(QString::number(*days));
    }
    if (!unknownPeriods.isEmpty())
        found.append(QStringLiteral("不認得的加入天數：") + unknownPeriods.join(u'、'));
    return found;
}

// Returns nothing when no condition remains, which means no demographic restriction. That also
// happens when every value was unknown, so an absent result does not prove that the filter was
// empty.
std::optional<QJsonObject> AttributeFilter::demographicJSON() const
{
    QJsonArray conditions;
    const QStringList sexes = knownOnly(genders, {male, female});
    // Only a single gender narrows the audience. With both chosen, or none, the condition is left
    // out, which includes people whose gender is not known.
    if (sexes.size() == 1)
        conditions.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("gender")},
                                      {QStringLiteral("oneOf"), strings(sexes)}});
    // A limit outside the offered steps is left out here; problems() reports it,
    // and the checks refuse to send such a filter.
    const int from = offered(ageFrom, ageSteps());
    const int to = offered(ageTo, ageSteps());
    if (from >= 0 || to >= 0) {
        // Either end may be missing. From 20 to 40 gives "gte": "age_20" and "lt": "age_40", which
        // covers ages 20 to 39.
        QJsonObject age{{QStringLiteral("type"), QStringLiteral("age")}};
        if (from >= 0)
            age.insert(QStringLiteral("gte"), QString(QStringLiteral("age_") + QString::number(from)));
        if (to >= 0)
            age.insert(QStringLiteral("lt"), QString(QStringLiteral("age_") + QString::number(to)));
        conditions.append(age);
    }
    QStringList knownAreas;
    for (const QString &area : areas) {
        if (isKnownArea(area))
            knownAreas.append(area);
    }
    if (!knownAreas.isEmpty())
        conditions.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("area")},
                                      {QStringLiteral("oneOf"), strings(knownAreas)}});
    // Same rule as for the genders: both systems together are no restriction.
    const QStringList apps = knownOnly(appTypes, {ios, android});
    if (apps.size() == 1)
        conditions.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("appType")},
                                      {QStringLiteral("oneOf"), strings(apps)}});
    const int gte = offered(friendFrom, friendSteps());
    const int lt = offered(friendTo, friendSteps());
    if (gte >= 0 || lt >= 0) {
        QJsonObject period{{QStringLiteral("type"), QStringLiteral("subscriptionPeriod")}};
        if (gte >= 0)
            period.insert(QStringLiteral("gte"), QString(QStringLiteral("day_") + QString::number(gte)));
        if (lt >= 0)
            period.insert(QStringLiteral("lt"), QString(QStringLiteral("day_") + QString::number(lt)));
        conditions.append(period);
    }
    if (conditions.isEmpty())
        return std::nullopt;
    // A single condition is sent bare; only two or more are wrapped in an "and" operator.
    if (conditions.size() == 1)
        return conditions.first().toObject();
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("operator")}, {QStringLiteral("and"), conditions}};
}

QString AttributeFilter::summary() const
{
    QStringList pieces;
    if (genders.size() == 1)
        pieces.append(genders.first() == male ? QStringLiteral("男性") : QStringLiteral("女性"));
    // The upper limit is exclusive, so the range shows one year less: 20 to 40 reads "20–39 歲".
    // Subtracting in qint64 keeps even the smallest int from overflowing, since a stored limit may
    // be any int.
    if (ageFrom && !ageTo)
        pieces.append(QString::number(*ageFrom) + QStringLiteral(" 歲以上"));
    else if (!ageFrom && ageTo)
        pieces.append(QStringLiteral("未滿 ") + QString::number(*ageTo) + QStringLiteral(" 歲"));
    else if (ageFrom && ageTo)
        pieces.append(QString::number(*ageFrom) + QStringLiteral("–") + QString::number(qint64(*ageTo) - 1)
                      + QStringLiteral(" 歲"));
    if (!areas.isEmpty()) {
        QStringList names;
        // At most three names are spelled out. Five areas give the first three, then "等 5 個縣市",
        // where the number is the total and not the remainder.
        for (const QString &area : areas.mid(0, 3))
            names.append(areaName(area));
        if (areas.size() <= 3)
            pieces.append(names.join(u'、'));
        else
            pieces.append(names.join(u'、') + QStringLiteral(" 等 ") + QString::number(areas.size())
                          + QStringLiteral(" 個縣市"));
    }
    if (appTypes.size() == 1)
        pieces.append(appTypes.first() == ios ? QStringLiteral("iPhone") : QStringLiteral("Android"));
    if (friendFrom && !friendTo)
        pieces.append(QStringLiteral("加入 ") + QString::number(*friendFrom) + QStringLiteral(" 天以上"));
    else if (!friendFrom && friendTo)
        pieces.append(QStringLiteral("加入未滿 ") + QString::number(*friendTo) + QStringLiteral(" 天"));
    else if (friendFrom && friendTo)
        pieces.append(QStringLiteral("加入 ") + QString::number(*friendFrom) + QStringLiteral("–")
                      + QString::number(*friendTo) + QStringLiteral(" 天"));
    if (!tags.isEmpty())
        pieces.append(QStringLiteral("標籤 ") + tags.join(u'、'));
    if (pieces.isEmpty())
        return QStringLiteral("沒有設定條件");
    return pieces.join(u'・');
}

// Multiplies the base by the share of each condition, as if the conditions were independent of one
// another. With a base of 1000, 60% women and 25% in the chosen ages, the result is 1000 × 0.6 ×
// 0.25 = 150.
qint64 AttributeFilter::estimate(qint64 base, const std::optional<LineDemographics> &demographics) const
{
    // Without statistics there is nothing to narrow by, so the base comes back unchanged and is an
    // upper bound.
    if (!demographics || !demographics->available)
        return base;
    double factor = 1;
    if (genders.size() == 1) {
        const QString &gender = genders.first();
        factor = share(demographics->genders, [&](const auto &item) { return item.key == gender; });
    }
    if (ageFrom || ageTo) {
        const int lower = ageFrom.value_or(0);
        // 999 stands for no upper limit and matches the end given below to an open-ended age
        // group. Both have to change together.
        const int upper = ageTo.value_or(999);
        factor *= share(demographics->ages, [&](const auto &item) {
            const QList<int> numbers = numbersOf(item.key);
            // A key without digits, such as "unknown", belongs to no age group and is not counted.
            if (numbers.isEmpty())
                return false;
            const qint64 start = numbers[0];
            // The key names its last year inclusively while the limits are exclusive, hence the +
            // 1: "from15to19" becomes 15 to 20 and fits limits of 15 and 20. A key with one
            // number, such as "from50", runs to 999 and so counts only when no upper limit is set.
            const qint64 end = numbers.size() >= 2 ? qint64(numbers[1]) + 1 : 999;
            // The group must lie wholly inside the limits. One that is only partly covered adds
            // nothing, which makes the estimate lower rather than higher.
            return start >= lower && end <= upper;
        });
    }
    if (!areas.isEmpty()) {
        QSet<QString> chosen;
        // Both sides are cut to two characters with 臺 replaced, so the filter's "台北市" meets a
        // statistics key such as "臺北" or "台北市".
        for (const QString &area : areas)
            chosen.insert(replaceTai(areaName(area).left(2)));
        // Stays false if the list is empty or holds only "unknown". The areas are then ignored, as
        // multiplying by their share would bring the estimate down to 0.
        bool known = false;
        for (const auto &item : demographics->areas)
            known = known || item.key != u"unknown";
        if (known)
            factor *= share(demographics->areas,
                            [&](const auto &item) { return chosen.contains(replaceTai(item.key.left(2))); });
    }
    if (appTypes.size() == 1) {
        const QString &app = appTypes.first();
        factor *= share(demographics->appTypes, [&](const auto &item) { return item.key == app; });
    }
    // From 30 to 180 counts "within90days" (30 to 90) and "within180days" (90 to 180), but not
    // "within30days", which starts at 7. A key that is not in the table counts for nothing.
    if (friendFrom || friendTo) {
        const int lower = friendFrom.value_or(0);
        const int upper = friendTo.value_or(99999);
        factor *= share(demographics->periods, [&](const auto &item) {
            for (const auto &range : periodRanges) {
                if (item.key == QStringView(range.key))
                    return range.from >= lower && range.to <= upper;
            }
            return false;
        });
    }
    // Rounded, because a plain conversion cuts off the fraction and a product such as 149.9999
    // would become 149.
    return qint64(std::round(double(base) * factor));
}

QJsonObject AttributeFilter::toJson() const
{
    QJsonObject object{
        {QStringLiteral("genders"), strings(genders)},
        {QStringLiteral("areas"), strings(areas)},
        {QStringLiteral("appTypes"), strings(appTypes)},
        {QStringLiteral("tags"), strings(tags)},
    };
    Json::insertOptional(object, QStringLiteral("ageFrom"), ageFrom);
    Json::insertOptional(object, QStringLiteral("ageTo"), ageTo);
    Json::insertOptional(object, QStringLiteral("friendFrom"), friendFrom);
    Json::insertOptional(object, QStringLiteral("friendTo"), friendTo);
    return object;
}

std::optional<AttributeFilter> AttributeFilter::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    AttributeFilter filter;
    // A list that is absent reads as empty instead of failing the whole filter, while one that is
    // present has to pass the strict reader.
    auto list = [&](QStringView key) { return reader.isAbsent(key) ? QStringList() : reader.strings(key); };
    filter.genders = list(u"genders");
    filter.ageFrom = reader.optInteger(u"ageFrom");
    filter.ageTo = reader.optInteger(u"ageTo");
    filter.areas = list(u"areas");
    filter.appTypes = list(u"appTypes");
    filter.friendFrom = reader.optInteger(u"friendFrom");
    filter.friendTo = reader.optInteger(u"friendTo");
    filter.tags = list(u"tags");
    // Only the JSON types decide here. Unknown genders, areas or steps are loaded as they are, so
    // that problems() can name them to the user.
    if (!reader.ok())
        return std::nullopt;
    return filter;
}

} // namespace Ostrel
