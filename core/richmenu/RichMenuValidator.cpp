/*
 * Gathers the problems of a design in one pass instead of stopping at the first. issues() makes
 * the design-wide checks, then runs checkTab() on each tab, which looks at limits, areas, their
 * actions through checkAction(), and overlaps. They all append to one Collector, so the order of
 * the checks is the order of the findings. uriError() judges a single address and can also be
 * called by itself.
 */
#include "core/richmenu/RichMenuValidator.h"

#include "core/richmenu/RichMenuFiles.h"
#include "core/util/Text.h"

#include <QUrl>

#include <algorithm>

namespace Ostrel::RichMenuValidator {

namespace {

QString areaName(const RichMenuArea &area)
{
    return area.title.isEmpty() ? QStringLiteral("未命名") : area.title;
}

bool isBlank(const QString &text)
{
    return Text::trimmedSpaces(text).isEmpty();
}

// Goes through whole code points, so a digit stored as a surrogate pair is seen as one character.
// isNumber() accepts digits of other scripts too, such as full-width ones.
bool hasNumber(QStringView text)
{
    for (char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c))
            return true;
    }
    return false;
}

// Two active areas overlap when they share more than the tolerance along both axes.
bool overlap(const RMRect &a, const RMRect &b)
{
    return a.intersects(b);
}

// Each finding holds the message, the tab index, the area id and whether it blocks publishing. The
// three helpers pass true; the closing warning in issues() is appended directly to the list with
// false.
class Collector
{
public:
    QList<RichMenuIssue> list;

    void design(const QString &message) { list.append({message, std::nullopt, std::nullopt, true}); }
    void tab(int index, const QString &message) { list.append({message, index, std::nullopt, true}); }
    void area(int index, const QString &areaId, const QString &message) { list.append({message, index, areaId, true}); }
};

void checkAction(Collector &found, const RichMenuDesign &design, int tabIndex, const QString &prefix,
                 const RichMenuArea &area, const DeckExists &deckExists)
{
    const RichMenuAction &action = area.action;
    // The lead leaves its quotation mark open, so each ending given to report() must begin with 」.
    // Without tabs, an area titled 菜單 with no text gives 「菜單」要填送出的文字.
    const QString lead = prefix + u'「' + areaName(area);
    const auto report = [&](const QString &ending) { found.area(tabIndex, area.id, lead + ending); };
    switch (action.kind) {
    case RichMenuActionKind::Message:
    case RichMenuActionKind::PassThrough: {
        // Surrounding spaces do not count, so a text of spaces is reported as missing. Length is
        // measured in graphemes: an emoji made of several code points counts as one.
        const QString text = Text::trimmedSpaces(action.text);
        if (text.isEmpty())
            report(QStringLiteral("」要填送出的文字"));
        else if (Text::graphemeCount(text) > maxMessageText)
            report(QStringLiteral("」送出的文字最多 300 字"));
        break;
    }
    case RichMenuActionKind::Reply:
        // A chosen deck takes precedence: once deckId is set, the reply text is not checked. An
        // absent deckExists is treated as a missing deck, and is tested first because calling an
        // empty std::function throws.
        if (!action.deckId.isEmpty()) {
            if (!deckExists || !deckExists(action.deckId))
                report(QStringLiteral("」選的內容組已被刪除"));
        } else if (isBlank(action.text)) {
            report(QStringLiteral("」要選回覆的內容組或填回覆文字"));
        }
        break;
    case RichMenuActionKind::Uri:
        if (const auto error = uriError(action.url))
            report(u'」' + *error);
        break;
    case RichMenuActionKind::SwitchTab:
        // The page count comes first, so a one-page design gets this message and not the range one
        // as well. Indexes start at 0: with three tabs, 0 to 2 pass.
        if (design.tabs.size() <= 1)
            report(QStringLiteral("」是切換分頁，但選單只有一頁"));
        else if (action.tabIndex < 0 || action.tabIndex >= design.tabs.size())
            report(QStringLiteral("」要切換的分頁不存在"));
        break;
    // These kinds have nothing to fill in. Naming them instead of using a default lets the
    // compiler warn when a new kind is not handled.
    case RichMenuActionKind::Booking:
    case RichMenuActionKind::BookingDate:
    case RichMenuActionKind::MyBookings:
    case RichMenuActionKind::Quote:
    case RichMenuActionKind::Handoff:
    case RichMenuActionKind::None:
        break;
    }
}

void checkTab(Collector &found, const RichMenuDesign &design, int index, const DeckExists &deckExists)
{
    const RichMenuTab &tab = design.tabs[index];
    const QString prefix = design.hasTabs() ? u'「' + tab.name + QStringLiteral("」分頁：") : QString();

    const int lineAreas = design.lineAreaCount(tab);
    if (lineAreas > maxAreas)
        found.tab(index, prefix + QStringLiteral("可點區塊 %1 個，超過 LINE 上限 %2 個").arg(lineAreas).arg(maxAreas));
    // The picture is looked up in the account's folder by this name.
    if (!tab.customImage.isEmpty() && !RichMenuFiles::isPlainName(tab.customImage))
        found.tab(index, prefix + QStringLiteral("選單圖片的檔名不正確"));

    // Only a design with a single page needs an active area; with several tabs, a page without one
    // is accepted.
    const bool anyActive = std::any_of(tab.areas.begin(), tab.areas.end(), [](const RichMenuArea &a) { return a.isActive(); });
    if (!anyActive && design.tabs.size() <= 1)
        found.tab(index, prefix + QStringLiteral("至少要有一個會動作的區塊"));

    const RMRect content = design.contentRegion(tab);
    const bool showsTabBar = design.showsTabBar(tab);
    for (const RichMenuArea &area : tab.areas) {
        const QString quoted = prefix + QStringLiteral("區塊「") + area.title;
        if (!area.rect.isInsideUnit())
            found.area(index, area.id, quoted + QStringLiteral("」超出圖片範圍"));
        // The margin of 0.001 absorbs rounding. If the content began at 0.15, an area at 0.1495
        // would pass and one at 0.148 would be reported.
        if (showsTabBar && area.rect.y < content.y - 0.001)
            found.area(index, area.id, quoted + QStringLiteral("」蓋到分頁籤列"));
        if (!area.photo.isEmpty() && !RichMenuFiles::isPlainName(area.photo))
            found.area(index, area.id, quoted + QStringLiteral("」的照片檔名不正確"));
        if (!area.icon.isEmpty() && !RichMenuFiles::isPlainName(area.icon))
            found.area(index, area.id, quoted + QStringLiteral("」的圖示名稱不正確"));
        checkAction(found, design, index, prefix, area, deckExists);
    }

    // Each pair is compared once, because b starts after a. The finding carries the id of the
    // later area and names both, so three areas that all overlap give three findings.
    for (qsizetype a = 0; a < tab.areas.size(); ++a) {
        if (!tab.areas[a].isActive())
            continue;
        for (qsizetype b = a + 1; b < tab.areas.size(); ++b) {
            if (!tab.areas[b].isActive() || !overlap(tab.areas[a].rect, tab.areas[b].rect))
                continue;
            found.area(index, tab.areas[b].id,
                       prefix + u'「' + areaName(tab.areas[a]) + QStringLiteral("」與「") + areaName(tab.areas[b])
                           + QStringLiteral("」重疊"));
        }
    }
}

} // namespace

QList<RichMenuIssue> issues(const RichMenuDesign &design, const DeckExists &deckExists)
{
    Collector found;
    if (isBlank(design.name))
        found.design(QStringLiteral("請輸入選單名稱"));
    const QString chatBar = Text::trimmedSpaces(design.chatBarText);
    if (chatBar.isEmpty())
        found.design(QStringLiteral("請輸入選單列文字"));
    // An empty text has length 0, so it gets only the message above. Fifteen characters give 最多 14
    // 個字，目前 15 個.
    if (const qsizetype length = Text::graphemeCount(chatBar); length > maxChatBarText)
        found.design(QStringLiteral("選單列文字最多 %1 個字，目前 %2 個").arg(maxChatBarText).arg(length));
    // Without tabs this is the only finding about them: the default-tab check is skipped and the
    // loop over the tabs does not run.
    if (design.tabs.isEmpty())
        found.design(QStringLiteral("至少要有一個分頁"));
    if (design.tabs.size() > maxTabs)
        found.design(QStringLiteral("分頁最多 5 頁"));
    if (design.hasTabs() && std::any_of(design.tabs.begin(), design.tabs.end(), [](const RichMenuTab &t) { return isBlank(t.name); }))
        found.design(QStringLiteral("每個分頁都要有名稱"));
    // The default tab becomes LINE's default menu when the design is published.
    if (!design.tabs.isEmpty() && (design.defaultTab < 0 || design.defaultTab >= design.tabs.size()))
        found.design(QStringLiteral("預設分頁不存在"));

    for (int i = 0; i < design.tabs.size(); ++i)
        checkTab(found, design, i, deckExists);

    // The comparison is strict, so a ratio of exactly 0.5 gives no warning.
    if (design.macDependentRatio() > 0.5) {
        found.list.append({QStringLiteral("超過一半的按鈕需要Vorsk開著才有回應。電腦關機時這些按鈕不會有反應，重要資訊建議改用「開啟網址」。"),
                           std::nullopt, std::nullopt, false});
    }
    return found.list;
}

std::optional<QString> uriError(const QString &address)
{
    const QString trimmed = Text::trimmedSpaces(address);
    if (trimmed.isEmpty())
        return QStringLiteral("要填網址");
    // Strict mode rejects malformed addresses; QUrl's default tolerant mode would repair some of
    // them and let them pass.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("網址格式不正確");
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http" && scheme != u"tel" && scheme != u"line")
        return QStringLiteral("網址要以 https:// 或 tel: 開頭");
    if ((scheme == u"https" || scheme == u"http") && url.host().isEmpty())
        return QStringLiteral("網址還沒填完整");
    // Skips the four characters of "tel:", so a bare "tel:" leaves nothing to search and is
    // reported.
    if (scheme == u"tel" && !hasNumber(QStringView(trimmed).mid(4)))
        return QStringLiteral("電話號碼還沒填");
    if (Text::graphemeCount(trimmed) > maxUriLength)
        return QStringLiteral("網址太長");
    return std::nullopt;
}

} // namespace Ostrel::RichMenuValidator
