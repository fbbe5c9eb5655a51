#pragma once

#include "core/richmenu/CellFill.h"
#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuAction.h"
#include "core/util/Ids.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

// One tappable area of a rich-menu tab: its rectangle, its look and its action.
// The id must be unique across all designs of the account: a tap on a reply area
// comes back from LINE naming only the area, and the database looks it up across
// every stored design.
struct RichMenuArea
{
    QString id = Ids::uuidText();
    RMRect rect{};       // fractions of the whole image, also in a tab with a tab bar
    QString title{};     // the main caption; the label of the LINE action and the area's name in findings
    QString subtitle{};  // a second, smaller caption
    QString icon{};      // a name in the renderer's icon set; empty for none
    CellFill fill = CellFill::Theme;
    QString colorHex{};  // "#RRGGBB", the colour of fill `color`
    QString photo{};     // a file name in the account's rich-menu folder, for fill `photo`
    bool circle = false; // drawn as a circle; the tappable area stays the rectangle
    RichMenuAction action{};

    bool isActive() const { return action.isActive(); }

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<RichMenuArea> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuArea &, const RichMenuArea &) = default;
};

} // namespace Ostrel
