#pragma once

// What the last publishing created at LINE for a design.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace Ostrel {

struct RichMenuPublished
{
    QStringList richMenuIds{}; // one LINE rich-menu id per tab, in tab order
    QStringList aliasIds{};    // one alias per tab for a design with two or more tabs; empty for one tab
    QDateTime publishedAt{};

    // The database's JSON form: the field names as keys, all required; the time in
    // the database's date form.
    QJsonObject toJson() const;
    static std::optional<RichMenuPublished> fromJson(const QJsonValue &value);

    friend bool operator==(const RichMenuPublished &, const RichMenuPublished &) = default;
};

} // namespace Ostrel
