#pragma once

#include "core/richmenu/RichMenuArea.h"
#include "core/util/Ids.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

// One tab of a rich-menu design; each becomes one rich menu at LINE, 2500 pixels wide.
struct RichMenuTab
{
    QString id = Ids::uuidText();
    QString name{};     // the tab's label in the tab bar of a design with tabs
    QString layoutId{}; // the built-in layout the areas were laid out from; kept when a custom image is set
    QList<RichMenuArea> areas{}; // in drawing, validation and LINE order
    // A file name in the account's rich-menu folder. When set, the picture is the
    // whole menu image: no tab bar is drawn on it or added for it, and its areas
    // are free rectangles over the whole image.
    QString customImage{};

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<RichMenuTab> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuTab &, const RichMenuTab &) = default;
};

} // namespace Ostrel
