/*
 * Supplies the wording and the stored form of a tap action. Two switches turn a kind into the
 * texts the designer shows, a predicate tells which kinds LINE handles without the running
 * program, and a pair of JSON functions writes an action and reads it back. RichMenuArea nests
 * that JSON under its own key, and RichMenuDesign bases its program-dependent share on the
 * predicate.
 */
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
    // Reached only with a value that matches no enumerator, which then yields a null QString. With
    // no default label above, a compiler can warn when a new kind lacks its case.
    return {};
}

QString help(RichMenuActionKind kind)
{
    switch (kind) {
    case RichMenuActionKind::Message:
        return QStringLiteral("顧客點了就像自己打字送出，Vorsk照一般流程回覆");
    case RichMenuActionKind::Reply:
        return QStringLiteral("聊天室不顯示顧客打字，直接回覆你指定的文字或內容組");
    case RichMenuActionKind::Uri:
        return QStringLiteral("網站、Google 地圖、電話撥號（tel:）等網址");
    case RichMenuActionKind::Booking:
        return QStringLiteral("直接進入預約收單流程");
    case RichMenuActionKind::BookingDate:
        return QStringLiteral("先跳出日期選擇器，選好後帶著日期進入預約流程");
    case RichMenuActionKind::MyBookings:
        return QStringLiteral("回覆這位顧客尚未完成的預約");
    case RichMenuActionKind::Quote:
        return QStringLiteral("直接進入詢價收單流程，問完需求後整理成詢價單給你報價");
    case RichMenuActionKind::Handoff:
        return QStringLiteral("轉給真人，通知店家並列入待處理轉人工");
    case RichMenuActionKind::SwitchTab:
        return QStringLiteral("換到分頁選單的另一頁（手機上直接切換，不經過Vorsk）");
    case RichMenuActionKind::PassThrough:
        return QStringLiteral("送出原本服務認得的文字，Vorsk自動略過不回覆");
    case RichMenuActionKind::None:
        return QStringLiteral("只是圖片，按了沒有反應");
    }
    return {};
}

// Names the exceptions, so a kind added later counts as needing the program until it is listed
// here.
bool worksWhenMacOff(RichMenuActionKind kind)
{
    return kind == RichMenuActionKind::Uri || kind == RichMenuActionKind::SwitchTab || kind == RichMenuActionKind::None;
}

QJsonObject RichMenuAction::toJson() const
{
    // The kind is stored as text, so reordering the enumerators leaves saved actions readable,
    // while changing one of the strings does not.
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
    // Tested once after the last read: one failed key discards the whole action. The fields are
    // not checked against the kind, so a uri action with an empty url still loads.
    if (!reader.ok())
        return std::nullopt;
    return action;
}

} // namespace Ostrel
