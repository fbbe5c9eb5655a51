#pragma once

// The eight built-in colour schemes of rich menus. Themes are fixed data; a design
// stores only the id, and every drawing goes through theme(), so a design whose
// themeId is unknown is drawn in forest colours while its stored id stays.
// Colours are "#" and six upper-case hexadecimal digits.

#include <QList>
#include <QString>

namespace Ostrel {

struct RichMenuTheme
{
    QString id;         // stored in RichMenuDesign::themeId
    QString name;       // Chinese display name
    QString background; // the whole image and the gaps between areas; the active folder tab
    QString cell;       // fill `theme`, and fill `color` without a colour of its own
    QString soft;       // fill `soft`
    QString accent;     // fill `accent`; the active tab's mark, and its label in the underline and folder styles
    QString text;       // titles on theme and soft fills
    QString subtext;    // subtitles on theme and soft fills
    QString accentText; // titles on accent fills (subtitles at 85 %); the active tab's label in the pill style
    QString tabBar;     // the tab bar's background
    QString tabText;    // inactive tabs' labels; the tab bar's bottom rule at 18 %

    // The eight themes; the first, "forest", is the fallback.
    static const QList<RichMenuTheme> &all();
    // The theme with exactly this id, else forest.
    static const RichMenuTheme &theme(const QString &id);

    friend bool operator==(const RichMenuTheme &, const RichMenuTheme &) = default;
};

} // namespace Ostrel
