/*
 * Turns a design's status, contents and findings into the words and colours of the list. The
 * functions keep no state and work from their arguments alone. `blockingIssues` filters what the
 * validator reports, and `issueLine` makes one line of that result.
 */
#include "app/pages/RichMenu/RichMenuText.h"

#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"
#include "core/richmenu/RichMenuValidator.h"

#include <algorithm>

namespace OstrelApp::RichMenuText {

using namespace Ostrel;

// The final return is reached only by a value outside the enumerators and gives an empty text.
QString statusLabel(RichMenuStatus status)
{
    switch (status) {
    case RichMenuStatus::Draft:
        return QStringLiteral("草稿");
    case RichMenuStatus::Published:
        return QStringLiteral("已發佈");
    case RichMenuStatus::Unpublished:
        return QStringLiteral("已下架");
    }
    return {};
}

DynamicColor statusColor(RichMenuStatus status)
{
    switch (status) {
    case RichMenuStatus::Draft:
        return namedColor(NamedColor::Gray);
    case RichMenuStatus::Published:
        return Theme::line();
    case RichMenuStatus::Unpublished:
        return namedColor(NamedColor::Orange);
    }
    return namedColor(NamedColor::Gray);
}

// Areas are summed over all tabs, not just the default one: three tabs of four areas each read as
// 12.
QString summary(const RichMenuDesign &design)
{
    qsizetype areas = 0;
    for (const RichMenuTab &tab : design.tabs)
        areas += tab.areas.size();
    return (design.size == RichMenuSize::Large ? QStringLiteral("大型") : QStringLiteral("小型")) + QStringLiteral("・")
           + (design.hasTabs() ? QString::number(design.tabs.size()) + QStringLiteral(" 個分頁") : QStringLiteral("單頁"))
           + QStringLiteral("・") + QString::number(areas) + QStringLiteral(" 個按鈕・選單列「") + design.chatBarText
           + QStringLiteral("」");
}

// The lambda borrows `decks` for the length of this call and searches it linearly for each id the
// validator asks about.
QList<RichMenuIssue> blockingIssues(const RichMenuDesign &design, const QList<ContentDeck> &decks)
{
    const auto deckExists = [&decks](const QString &id) {
        return std::any_of(decks.cbegin(), decks.cend(), [&](const ContentDeck &deck) { return deck.id == id; });
    };
    QList<RichMenuIssue> blocking;
    for (const RichMenuIssue &issue : RichMenuValidator::issues(design, deckExists)) {
        if (issue.blocking)
            blocking.append(issue);
    }
    return blocking;
}

// Expects a list already filtered to blocking findings, as its size is the number shown. The empty
// check also protects `first()`, which needs an element.
QString issueLine(const QList<RichMenuIssue> &blocking)
{
    if (blocking.isEmpty())
        return {};
    return QString::number(blocking.size()) + QStringLiteral(" 個問題要先修正才能發佈：") + blocking.first().message;
}

} // namespace OstrelApp::RichMenuText
