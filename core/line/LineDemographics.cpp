/*
 * Reads LINE's answer about the account's friends and turns its group keys into labels and a sort
 * order for display. parse() passes each list through items(), which keeps the keys unchanged. The
 * label and order functions then work on those keys alone, without any shared state. Fixed keys
 * are translated by table, while age keys are taken apart into numbers, so new age ranges need no
 * change here. A key that is not recognised is shown as it is.
 */
#include "core/line/LineDemographics.h"

#include "core/util/Json.h"

#include <QJsonArray>

namespace Ostrel {

namespace {

// The key's numbers: the pieces between characters that are not numbers, each
// read as a base-10 integer; pieces that do not read are dropped.
QList<qint64> numbersOf(const QString &key)
{
    QList<qint64> numbers;
    QString piece;
    // Ends the current piece. A piece that does not read as an integer, for example one too large
    // for qint64 or a sign such as "½", is dropped, and the piece is cleared either way.
    const auto flush = [&] {
        if (piece.isEmpty())
            return;
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        if (ok)
            numbers.append(n);
        piece.clear();
    };
    // Goes by whole code points, so a character outside the basic plane is not split into two
    // surrogates before the test.
    for (char32_t c : key.toUcs4()) {
        if (QChar::isNumber(c))
            piece.append(QString::fromUcs4(&c, 1));
        else
            flush();
    }
    // The last piece has no separator after it: in "from15to19" the 15 is stored at the "t", but
    // the 19 only here.
    flush();
    return numbers;
}

// Exact match, first hit wins. The key itself is returned if the table lacks it, so a group LINE
// adds later still gets a visible label.
QString lookup(const QString &key, std::initializer_list<std::pair<const char16_t *, const char16_t *>> table)
{
    for (const auto &[from, to] : table) {
        if (key == QStringView(from))
            return QString::fromUtf16(to);
    }
    return key;
}

} // namespace

QList<LineDemographics::Item> LineDemographics::items(const QJsonObject &answer, const QString &listKey, const QString &itemKey)
{
    const QJsonValue list = answer.value(listKey);
    if (!list.isArray())
        return {};
    const QJsonArray array = list.toArray();
    // The whole list is checked before any entry is taken, so a malformed one never gives a
    // partial result.
    for (const auto &entry : array) {
        if (!entry.isObject())
            return {};
    }
    QList<Item> result;
    for (const auto &entry : array) {
        const QJsonObject object = entry.toObject();
        const QJsonValue key = object.value(itemKey);
        if (!key.isString())
            continue;
        const QJsonValue percentage = object.value(QStringLiteral("percentage"));
        // An entry with a key but no numeric percentage is kept and counts as 0.
        result.append({key.toString(), percentage.isDouble() ? percentage.toDouble() : 0.0});
    }
    return result;
}

LineDemographics LineDemographics::parse(const QByteArray &bytes)
{
    const Json::Lenient answer(bytes);
    const QJsonObject &object = answer.object();
    LineDemographics d;
    // A missing flag means not available. The lists are read regardless of it, so callers have to
    // look at the flag themselves.
    d.available = answer.boolean(u"available").value_or(false);
    d.genders = items(object, QStringLiteral("genders"), QStringLiteral("gender"));
    d.ages = items(object, QStringLiteral("ages"), QStringLiteral("age"));
    d.areas = items(object, QStringLiteral("areas"), QStringLiteral("area"));
    d.appTypes = items(object, QStringLiteral("appTypes"), QStringLiteral("appType"));
    d.periods = items(object, QStringLiteral("subscriptionPeriods"), QStringLiteral("subscriptionPeriod"));
    return d;
}

QString LineDemographics::genderLabel(const QString &key)
{
    return lookup(key, {{u"male", u"男性"}, {u"female", u"女性"}, {u"unknown", u"未知"}});
}

QString LineDemographics::appLabel(const QString &key)
{
    return lookup(key, {{u"ios", u"iPhone"}, {u"android", u"Android"}, {u"others", u"其他"}});
}

QString LineDemographics::periodLabel(const QString &key)
{
    return lookup(key, {{u"within7days", u"7 天內"},
                        {u"within30days", u"30 天內"},
                        {u"within90days", u"90 天內"},
                        {u"within180days", u"180 天內"},
                        {u"within365days", u"一年內"},
                        {u"over365days", u"超過一年"},
                        {u"unknown", u"未知"}});
}

// Only "unknown" is translated; other area keys are shown as LINE gives them.
QString LineDemographics::areaLabel(const QString &key)
{
    return lookup(key, {{u"unknown", u"未知"}});
}

// The count of numbers in the key picks the form: "from50" gives "50 歲以上", "from15to19" gives
// "15–19 歲", and "from0to14" gives "14 歲以下" because a lower bound of 0 says nothing. With no
// numbers or more than two, the key stays.
QString LineDemographics::ageLabel(const QString &key)
{
    if (key == u"unknown")
        return QStringLiteral("未知");
    const QList<qint64> numbers = numbersOf(key);
    if (numbers.size() == 1)
        return QString::number(numbers[0]) + QStringLiteral(" 歲以上");
    if (numbers.size() == 2) {
        if (numbers[0] == 0)
            return QString::number(numbers[1]) + QStringLiteral(" 歲以下");
        return QString::number(numbers[0]) + QStringLiteral("–") + QString::number(numbers[1]) + QStringLiteral(" 歲");
    }
    return key;
}

// Sorts by the lower bound: "from15to19" gives 15 and "from50" gives 50. The two fallback values
// lie above real ages, which puts such groups at the end.
int LineDemographics::ageOrder(const QString &key)
{
    if (key == u"unknown")
        return 999;
    const QList<qint64> numbers = numbersOf(key);
    if (numbers.isEmpty())
        return 998;
    // Clamped before the cast, so a number beyond the range of int cannot wrap round and sort in
    // the wrong place.
    return int(std::clamp<qint64>(numbers[0], std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The list is built once, on the first call, and lives until the program ends, so the reference
// stays valid.
const QStringList &LineDemographics::periodOrder()
{
    static const QStringList order{QStringLiteral("within7days"),   QStringLiteral("within30days"),  QStringLiteral("within90days"),
                                   QStringLiteral("within180days"), QStringLiteral("within365days"), QStringLiteral("over365days"),
                                   QStringLiteral("unknown")};
    return order;
}

} // namespace Ostrel
