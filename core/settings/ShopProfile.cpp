/*
 * Turns the shop's facts into prompt lines, tells whether there are any, and converts them to JSON
 * and back. A new field has to be added to the prompt table, the blank test and both JSON
 * functions.
 */
#include "core/settings/ShopProfile.h"

#include "core/util/Json.h"
#include "core/util/Text.h"

#include <QStringList>

namespace Ostrel {

QString ShopProfile::promptText() const
{
    // The order here is the order in the prompt. With only name "A" and phone "123" set, the
    // result is "店名：A", a line feed and "電話：123".
    const std::pair<const char16_t *, const QString *> labelled[] = {
        {u"店名：", &name},  {u"營業時間：", &businessHours}, {u"地址：", &address},
        {u"電話：", &phone}, {u"官網：", &website},           {u"", &extra},
    };
    QStringList lines;
    for (const auto &[label, value] : labelled) {
        if (!value->isEmpty())
            lines.append(QString::fromUtf16(label) + *value);
    }
    return lines.join(u'\n');
}

bool ShopProfile::isEmpty() const
{
    // Stricter than the test in `promptText`: a profile whose only value is a space counts as
    // empty here, yet still gives a prompt line.
    for (const QString *value : {&name, &businessHours, &address, &phone, &website, &extra}) {
        if (!Text::trimmedWhitespace(*value).isEmpty())
            return false;
    }
    return true;
}

QJsonObject ShopProfile::toJson() const
{
    return QJsonObject{
        {QStringLiteral("name"), name},       {QStringLiteral("businessHours"), businessHours},
        {QStringLiteral("address"), address}, {QStringLiteral("phone"), phone},
        {QStringLiteral("website"), website}, {QStringLiteral("extra"), extra},
    };
}

std::optional<ShopProfile> ShopProfile::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    ShopProfile profile;
    profile.name = r.string(u"name");
    profile.businessHours = r.string(u"businessHours");
    profile.address = r.string(u"address");
    profile.phone = r.string(u"phone");
    profile.website = r.string(u"website");
    profile.extra = r.string(u"extra");
    if (!r.ok())
        return std::nullopt;
    return profile;
}

} // namespace Ostrel
