#pragma once

// One broadcast campaign as the account database keeps it: one JSON document
// per broadcast whose keys are the field names, times as the database's ISO 8601
// text. Only what the store needs is here so far: the identity and the times.
// Reading requires only "id"; a missing time becomes the time of reading.

#include "core/util/Ids.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct Broadcast
{
    QString id = Ids::shortId();
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime updatedAt = createdAt; // set by the callers, never by the store

    QJsonObject toJson() const;
    static std::optional<Broadcast> fromJson(const QJsonValue &value);

    friend bool operator==(const Broadcast &, const Broadcast &) = default;
};

} // namespace Ostrel
