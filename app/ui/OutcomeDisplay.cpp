/*
 * Turns the kind of a processing outcome into a short translated label and a colour, by one switch
 * with an entry for each kind it names. Log lines take their first word from the same entries
 * through displayedLogMessage, so a label changed here changes there too.
 */
#include "app/ui/OutcomeDisplay.h"

#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QCoreApplication>

namespace OstrelApp {

OutcomeDisplay outcomeDisplay(Ostrel::ProcessingOutcome::Kind kind)
{
    using Kind = Ostrel::ProcessingOutcome::Kind;
    // A free function has no tr() of its own, so the translation context is this fixed string;
    // translations are looked up under it.
    const auto tr = [](const char *text) { return QCoreApplication::translate("OutcomeDisplay", text); };
    // The lambda returns by value, so the result holds its own copy of the table's colour.
    const auto named = [](NamedColor c) { return namedColor(c); };
    // There is no default case, so a compiler that warns of unhandled enumerators can point out a
    // newly added kind.
    switch (kind) {
    case Kind::Faq:
        return {tr("FAQ 直答"), Theme::line()};
    case Kind::Generated:
        return {tr("AI 生成"), named(NamedColor::Blue)};
    case Kind::Greeting:
        return {tr("問候"), named(NamedColor::Teal)};
    case Kind::Handoff:
        return {tr("轉人工"), named(NamedColor::Orange)};
    case Kind::ForbiddenOffer:
        return {tr("詢問轉人工"), named(NamedColor::Pink)};
    case Kind::Declined:
        return {tr("婉拒轉人工"), named(NamedColor::Gray)};
    case Kind::NoAnswer:
        return {tr("查無資料"), named(NamedColor::Gray)};
    case Kind::MyId:
        return {tr("查詢 ID"), named(NamedColor::Indigo)};
    case Kind::Welcome:
        return {tr("歡迎訊息"), named(NamedColor::Purple)};
    case Kind::Ignored:
        return {tr("忽略"), named(NamedColor::Gray)};
    case Kind::HumanMode:
        return {tr("人工模式中"), named(NamedColor::Orange)};
    case Kind::OffHours:
        return {tr("離峰"), named(NamedColor::Gray)};
    case Kind::Error:
        return {tr("錯誤"), named(NamedColor::Red)};
    case Kind::Paused:
        return {tr("AI 已暫停"), named(NamedColor::Gray)};
    case Kind::BookingStep:
        return {tr("預約收單中"), named(NamedColor::Mint)};
    case Kind::BookingConfirmed:
        return {tr("預約成立"), named(NamedColor::Mint)};
    case Kind::BookingCancelled:
        return {tr("取消預約"), named(NamedColor::Gray)};
    case Kind::QuoteStep:
        return {tr("詢價收單中"), named(NamedColor::Brown)};
    case Kind::QuoteDone:
        return {tr("詢價單送出"), named(NamedColor::Brown)};
    case Kind::QuoteCancelled:
        return {tr("取消詢價"), named(NamedColor::Gray)};
    case Kind::OwnerAction:
        return {tr("店家處理預約"), named(NamedColor::Blue)};
    case Kind::Content:
        return {tr("選單內容"), named(NamedColor::Cyan)};
    }
    // Reached only by a value without a case above: the label is a null string, and the colour is
    // still a usable gray.
    return {QString(), named(NamedColor::Gray)};
}

} // namespace OstrelApp
