/*
 * Turns one tab of a stored design into the JSON object sent to LINE and computes the alias names
 * that link the tabs. Stored rectangles become pixels of the design's image size, and texts are
 * cut to their limits here. The tab bar and the tab's own areas both get their aliases from
 * `alias`, so a switch target matches only if the menu was registered under a name made by that
 * same function. Nothing is kept between calls.
 */
#include "core/line/RichMenuJSON.h"

#include "core/line/LineActionJSON.h"
#include "core/line/VKPostback.h"
#include "core/util/Text.h"

#include <QJsonArray>

namespace Ostrel::RichMenuJSON {

namespace {

// An identifier with fewer than ten letters and digits gives a shorter part, and one with none
// gives an empty part: "AB-12_cd" becomes "ab12cd".
QString reduced(const QString &identifier)
{
    // Counted in characters, not UTF-16 units.
    QString kept;
    int count = 0;
    for (char32_t c : identifier.toLower().toUcs4()) {
        if (count == aliasPartLength)
            break;
        if (QChar::isLetterOrNumber(c)) {
            kept.append(QString::fromUcs4(&c, 1));
            ++count;
        }
    }
    return kept;
}

QJsonObject bounds(const RMRect::Pixels &p)
{
    return {{QStringLiteral("x"), p.x}, {QStringLiteral("y"), p.y}, {QStringLiteral("width"), p.width}, {QStringLiteral("height"), p.height}};
}

} // namespace

// For example account "U12-AB", design "Menu 7" and tab 2 give "vk-u12ab-menu7-tab2".
QString alias(const QString &account, const QString &design, int tab)
{
    return QStringLiteral("vk-") + reduced(account) + u'-' + reduced(design) + QStringLiteral("-tab") + QString::number(tab);
}

QJsonObject menu(const RichMenuDesign &design, int tabIndex, const QString &account)
{
    // Tab indexes come from stored designs: one that names no tab gives an empty
    // object, which LINE refuses, instead of reading past the list.
    if (tabIndex < 0 || tabIndex >= design.tabs.size())
        return {};
    const int imageWidth = width(design.size);
    const int imageHeight = height(design.size);
    const RichMenuTab &tab = design.tabs[tabIndex];
    const auto aliasFor = [&](int index) { return alias(account, design.id, index); };

    QJsonArray areas;
    // A tab with a picture of its own draws its own tab switching.
    if (design.tabs.size() >= 2 && tab.customImage.isEmpty()) {
        // Cell i belongs to tab i, so `tabBarRects` must not return more cells than there are
        // tabs. The tab being built gets a cell too.
        const QList<RMRect> cells = design.tabBarRects();
        for (int i = 0; i < cells.size(); ++i) {
            areas.append(QJsonObject{
                {QStringLiteral("bounds"), bounds(cells[i].pixels(imageWidth, imageHeight))},
                {QStringLiteral("action"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("richmenuswitch")},
                             {QStringLiteral("label"), Text::prefixGraphemes(design.tabs[i].name, maxTabLabelGraphemes)},
                             {QStringLiteral("richMenuAliasId"), aliasFor(i)},
                             {QStringLiteral("data"), VKPostback::tab(i).data()}}},
            });
        }
    }
    for (const RichMenuArea &area : tab.areas) {
        // An area without a usable action is left out and the rest of the menu is still built.
        // `aliasFor` is handed over so that an area's action can name another tab's menu.
        const auto action = LineActionJSON::action(area.action, area.title, area.id, aliasFor);
        if (!action)
            continue;
        areas.append(QJsonObject{{QStringLiteral("bounds"), bounds(area.rect.pixels(imageWidth, imageHeight))},
                                 {QStringLiteral("action"), *action}});
    }

    // The identifier and index come first, so the cut to the name limit shortens the design's own
    // name at the end. Design "d1", tab 0, "Summer" gives "vk:d1:0 Summer".
    const QString name = QStringLiteral("vk:") + design.id + u':' + QString::number(tabIndex) + u' ' + design.name;
    return {
        {QStringLiteral("size"), QJsonObject{{QStringLiteral("width"), imageWidth}, {QStringLiteral("height"), imageHeight}}},
        {QStringLiteral("selected"), design.selectedByDefault},
        {QStringLiteral("name"), Text::prefixGraphemes(name, maxNameGraphemes)},
        {QStringLiteral("chatBarText"), Text::prefixGraphemes(design.chatBarText, maxChatBarGraphemes)},
        {QStringLiteral("areas"), areas},
    };
}

} // namespace Ostrel::RichMenuJSON
