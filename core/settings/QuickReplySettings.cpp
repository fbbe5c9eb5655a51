/*
 * Supplies the default quick-reply buttons and the labels of the modes, and converts the record to
 * JSON and back. The mode is stored by its string from the EnumStrings table, so reordering the
 * enumerators leaves saved files readable.
 */
#include "core/settings/QuickReplySettings.h"

#include "core/util/Json.h"

namespace Ostrel {

QList<QuickReply> QuickReplySettings::defaultItems()
{
    // The last button sends the placeholder, not a fixed word, so its text follows a later change
    // of the hand-off keywords.
    return {
        QuickReply::make(QStringLiteral("營業時間"), QStringLiteral("營業時間是幾點？")),
        QuickReply::make(QStringLiteral("怎麼去"), QStringLiteral("地址在哪裡？怎麼去？")),
        QuickReply::make(QStringLiteral("我要預約"), QStringLiteral("我要預約")),
        QuickReply::make(QStringLiteral("轉專人"), QStringLiteral("{關鍵字}")),
    };
}

QString QuickReplySettings::modeLabel(Mode mode)
{
    switch (mode) {
    case Mode::Always:
        return QStringLiteral("每則回覆都附上");
    case Mode::GreetingAndNoAnswer:
        return QStringLiteral("只在問候、查無資料、歡迎訊息時附上");
    case Mode::Off:
        return QStringLiteral("不使用");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

QJsonObject QuickReplySettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("mode"), enumToString(mode)},
        {QStringLiteral("items"), Json::recordArray(items)},
    };
}

std::optional<QuickReplySettings> QuickReplySettings::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    QuickReplySettings settings;
    settings.mode = r.enumeration<Mode>(u"mode");
    settings.items = r.records<QuickReply>(u"items");
    if (!r.ok())
        return std::nullopt;
    return settings;
}

} // namespace Ostrel
