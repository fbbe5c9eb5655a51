#pragma once

#include "core/richmenu/RichMenuArea.h"
#include "core/util/Ids.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

// One tab of a rich-menu design; each becomes one rich menu at LINE.
struct RichMenuTab
{
    QString id = Ids::uuidText();
    QString name{}; // the tab's label in the tab bar
    QList<RichMenuArea> areas{};
    QString customImage{}; // empty when the tab has no picture of its own

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<RichMenuTab> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuTab &, const RichMenuTab &) = default;
};

} // namespace Ostrel
