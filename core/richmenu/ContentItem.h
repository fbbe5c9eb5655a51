#pragma once

#include "core/richmenu/ContentButton.h"
#include "core/util/Ids.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

// One card or list entry of a content deck. An empty string means none.
struct ContentItem
{
    QString id = Ids::uuidText();
    QString title{};
    QString body{};
    QString tag{};
    QString imageURL{};
    QList<ContentButton> buttons{};

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<ContentItem> fromJson(const QJsonValue &value);

    friend bool operator==(const ContentItem &, const ContentItem &) = default;
};

} // namespace Ostrel
