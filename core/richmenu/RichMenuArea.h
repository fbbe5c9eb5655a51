#pragma once

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuAction.h"
#include "core/util/Ids.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

// One tappable area of a rich-menu tab.
struct RichMenuArea
{
    QString id = Ids::uuidText();
    RMRect rect{};
    QString title{}; // the label of the area's action; empty uses the kind's label
    RichMenuAction action{};

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<RichMenuArea> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuArea &, const RichMenuArea &) = default;
};

} // namespace Ostrel
