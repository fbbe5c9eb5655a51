#include "core/richmenu/RichMenuAction.h"

#include "core/util/Json.h"

namespace Ostrel {

QString label(RichMenuActionKind kind)
{
    switch (kind) {
    case RichMenuActionKind::Message:
        return QStringLiteral("傳送文字");
    case RichMenuActionKind::Reply:
        return QStringLiteral("Vorsk回覆內容");
    case RichMenuActionKind::Uri:
        return QStringLiteral("開啟網址");
    case RichMenuActionKind::Booking:
        return QStringLiteral("我要預約");
    case RichMenuActionKind::BookingDate:
        return QStringLiteral("選日期預約");
    case RichMenuActionKind::MyBookings:
        return QStringLiteral("我的預約");
    case RichMenuActionKind::Quote:
        return QStringLiteral("我要詢價");
    case RichMenuActionKind::Handoff:
        return QStringLiteral("找真人");
    case RichMenuActionKind::SwitchTab:
        return QStringLiteral("切換分頁");
    case RichMenuActionKind::PassThrough:
        return QStringLiteral("交給原本的服務");
    case RichMenuActionKind::None:
        return QStringLiteral("不做任何事");
    }
    return {};
}

QJsonObject RichMenuAction::toJson() const
{
    return {
        {QStringLiteral("kind"), enumToString(kind)},
        {QStringLiteral("text"), text},
        {QStringLiteral("url"), url},
        {QStringLiteral("deckId"), deckId},
        {QStringLiteral("tabIndex"), tabIndex},
    };
}

std::optional<RichMenuAction> RichMenuAction::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    RichMenuAction action;
    action.kind = reader.enumeration<RichMenuActionKind>(u"kind");
    action.text = reader.string(u"text");
    action.url = reader.string(u"url");
    action.deckId = reader.string(u"deckId");
    action.tabIndex = reader.integer(u"tabIndex");
    if (!reader.ok())
        return std::nullopt;
    return action;
}

} // namespace Ostrel
