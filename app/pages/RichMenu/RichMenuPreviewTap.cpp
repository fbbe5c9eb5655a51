/*
 * Works out what a tap on the menu would lead to, without sending or storing anything.
 * previewTap() tries the tab bar first, then the areas of the shown tab, and turns the action it
 * finds into a new tab index, a list of chat messages, or nothing. The caller applies the result.
 * Texts in full-width brackets describe what would happen; the others stand for messages in the
 * chat.
 */
#include "app/pages/RichMenu/RichMenuPreviewTap.h"

#include <QUuid>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// Left and top edges inside, right and bottom ones outside.
bool contains(const RMRect &r, QPointF p)
{
    // Neighbouring cells never both match: at x = 0.5, a cell from 0 to 0.5 misses and one from
    // 0.5 to 1 is hit.
    return r.x <= p.x() && p.x() < r.x + r.w && r.y <= p.y() && p.y() < r.y + r.h;
}

PreviewMessage message(bool fromCustomer, const QString &text)
{
    // Each message gets a fresh id, so two taps on the same button give two distinct entries.
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), fromCustomer, text, std::nullopt};
}

QString withKeyword(QString text, const AppSettings &settings)
{
    // Works on its own copy of the text, so the stored settings and design keep the placeholder.
    return text.replace(QStringLiteral("{關鍵字}"), settings.rules.primaryHandoffKeyword());
}

} // namespace

PreviewTap previewTap(const RichMenuDesign &design, int tab, QPointF at, const QList<ContentDeck> &decks,
                      const AppSettings &settings)
{
    PreviewTap out;
    // Also covers a design without tabs, and so guarantees at least one tab for the clamp further
    // down.
    if (tab < 0 || tab >= design.tabs.size())
        return out;
    const RichMenuTab &shown = design.tabs.at(tab);
    // The bar is checked before the areas and takes the tap even on the current tab, so an area
    // beneath it is not triggered. A tab with a custom image skips this step.
    if (design.hasTabs() && shown.customImage.isEmpty()) {
        const QList<RMRect> cells = design.tabBarRects();
        for (int i = 0; i < cells.size(); ++i) {
            if (contains(cells.at(i), at)) {
                if (i != tab)
                    out.tab = i;
                return out;
            }
        }
    }
    // The first match in list order wins where areas overlap.
    const auto hit = std::find_if(shown.areas.cbegin(), shown.areas.cend(),
                                  [&](const RichMenuArea &area) { return contains(area.rect, at); });
    if (hit == shown.areas.cend())
        return out;
    const RichMenuAction &action = hit->action;
    const auto customer = [&](const QString &text) { out.messages.append(message(true, text)); };
    const auto account = [&](const QString &text) { out.messages.append(message(false, text)); };
    switch (action.kind) {
    case RichMenuActionKind::Message:
        customer(action.text);
        account(QStringLiteral("（Vorsk會照一般流程回覆「") + action.text + QStringLiteral("」）"));
        break;
    case RichMenuActionKind::Reply: {
        const auto deck = std::find_if(decks.cbegin(), decks.cend(),
                                       [&](const ContentDeck &d) { return d.id == action.deckId; });
        // A deck id that matches nothing, such as one no longer in the list, falls back to the
        // action's text.
        if (deck != decks.cend()) {
            PreviewMessage card = message(false, QString());
            card.deck = *deck;
            out.messages.append(card);
        } else {
            account(withKeyword(action.text, settings));
        }
        break;
    }
    case RichMenuActionKind::Uri:
        account(QStringLiteral("（開啟 ") + action.url + QStringLiteral("）"));
        break;
    case RichMenuActionKind::Booking:
        // The action's text, when present, follows the phrase after a space: 剪髮 gives 我要預約 剪髮.
        customer(action.text.isEmpty() ? QStringLiteral("我要預約") : QStringLiteral("我要預約 ") + action.text);
        account(settings.booking.enabled ? QStringLiteral("好的，幫您登記預約 📅 請問想預約哪一天呢？")
                                         : QStringLiteral("（預約收單沒有開啟，會照一般問題處理）"));
        break;
    case RichMenuActionKind::BookingDate:
        account(QStringLiteral("（跳出日期選擇器，選好日期後進入預約流程）"));
        break;
    case RichMenuActionKind::MyBookings:
        customer(QStringLiteral("我的預約"));
        // A fixed sample; no bookings of the account are read.
        account(QStringLiteral("您的預約：\n・#12 10/3（六）18:30（已確認）"));
        break;
    case RichMenuActionKind::Quote: {
        customer(action.text.isEmpty() ? QStringLiteral("我要詢價") : QStringLiteral("我要詢價 ") + action.text);
        if (!settings.quote.enabled) {
            account(QStringLiteral("（詢價收單沒有開啟，會照一般問題處理）"));
            break;
        }
        // Intro and the first field's question share one message, each on its own line; an empty
        // one leaves no blank line. Later questions are not played.
        QStringList lines;
        if (!settings.quote.intro.isEmpty())
            lines.append(settings.quote.intro);
        if (!settings.quote.fields.isEmpty() && !settings.quote.fields.first().question.isEmpty())
            lines.append(settings.quote.fields.first().question);
        account(lines.join(u'\n'));
        break;
    }
    case RichMenuActionKind::Handoff:
        customer(QStringLiteral("找真人"));
        account(withKeyword(settings.rules.handoffMessage, settings));
        break;
    case RichMenuActionKind::SwitchTab: {
        // A negative target shows the first tab: the validator refuses it, the preview stays usable.
        const int target = std::clamp(action.tabIndex, 0, int(design.tabs.size()) - 1);
        if (target != tab)
            out.tab = target;
        break;
    }
    case RichMenuActionKind::PassThrough:
        customer(action.text);
        account(QStringLiteral("（Vorsk不回覆，交給原本的服務）"));
        break;
    case RichMenuActionKind::None:
        break;
    }
    return out;
}

} // namespace OstrelApp
