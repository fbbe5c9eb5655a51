#pragma once

#include "core/richmenu/RichMenuAction.h"
#include "core/util/Ids.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

// One button of a content-deck card.
struct ContentButton
{
    QString id = Ids::uuidText();
    QString title{}; // the button label
    RichMenuAction action{};

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<ContentButton> fromJson(const QJsonValue &value);

    friend bool operator==(const ContentButton &, const ContentButton &) = default;
};

} // namespace Ostrel
