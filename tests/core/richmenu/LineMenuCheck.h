/*
 * Converts each tab of a design and collects one readable line per broken limit, going on after
 * the first so that a single run shows them together. A test expects the list to be empty; a
 * design without tabs gives an empty list as well, so the caller has to make sure there are tabs.
 */
#pragma once

// What LINE takes of a rich-menu object: the checks a design's conversion must
// pass for every built-in layout, theme and template.

#include "core/line/RichMenuJSON.h"
#include "core/util/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace TestSupport {

// Every tab of the design as LINE's rich-menu object; the texts of what LINE would refuse.
inline QStringList lineMenuProblems(const Ostrel::RichMenuDesign &design, const QString &account = QStringLiteral("shop"))
{
    using namespace Ostrel;
    QStringList problems;
    for (int t = 0; t < design.tabs.size(); ++t) {
        const QJsonObject menu = RichMenuJSON::menu(design, t, account);
        // Counts from zero, like the index handed to the conversion.
        const QString where = QStringLiteral("tab %1: ").arg(t);
        const QJsonObject size = menu.value(QStringLiteral("size")).toObject();
        const int width = size.value(QStringLiteral("width")).toInt();
        const int height = size.value(QStringLiteral("height")).toInt();
        if (width != 2500 || (height != 1686 && height != 843))
            problems.append(where + QStringLiteral("size %1×%2").arg(width).arg(height));
        // Measured in visible characters, not UTF-16 units, so an emoji made of several units
        // counts once.
        if (Text::graphemeCount(menu.value(QStringLiteral("chatBarText")).toString()) > 14)
            problems.append(where + QStringLiteral("chat bar too long"));
        if (menu.value(QStringLiteral("chatBarText")).toString().isEmpty())
            problems.append(where + QStringLiteral("chat bar empty"));
        if (Text::graphemeCount(menu.value(QStringLiteral("name")).toString()) > 300)
            problems.append(where + QStringLiteral("name too long"));
        const QJsonArray areas = menu.value(QStringLiteral("areas")).toArray();
        if (areas.size() > 20)
            problems.append(where + QStringLiteral("%1 areas").arg(areas.size()));
        for (const QJsonValue &value : areas) {
            const QJsonObject bounds = value.toObject().value(QStringLiteral("bounds")).toObject();
            // A missing or non-integer coordinate reads as -1 and is reported; with the usual
            // default of 0 it would pass as the left or top edge. Width and height fall back to 0,
            // which the check for at least 1 catches.
            const int x = bounds.value(QStringLiteral("x")).toInt(-1);
            const int y = bounds.value(QStringLiteral("y")).toInt(-1);
            const int w = bounds.value(QStringLiteral("width")).toInt(0);
            const int h = bounds.value(QStringLiteral("height")).toInt(0);
            // The far edge may touch the image border: x 1667 with width 833 ends at 2500 and
            // passes, width 834 does not.
            if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > width || y + h > height)
                problems.append(where + QStringLiteral("bounds %1,%2 %3×%4").arg(x).arg(y).arg(w).arg(h));
            const QJsonObject action = value.toObject().value(QStringLiteral("action")).toObject();
            // A missing label reads as an empty string, so it is reported the same way as a blank
            // one.
            const QString label = action.value(QStringLiteral("label")).toString();
            if (label.isEmpty() || Text::graphemeCount(label) > 20)
                problems.append(where + QStringLiteral("label \"%1\"").arg(label));
            if (action.value(QStringLiteral("type")).toString().isEmpty())
                problems.append(where + QStringLiteral("action without type"));
        }
    }
    return problems;
}

} // namespace TestSupport
