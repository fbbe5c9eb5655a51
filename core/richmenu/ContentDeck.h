#pragma once

// A reusable reply the shop designs once: a plain text, a carousel of cards, a
// paged list or a set of tab cards.

#include "core/richmenu/ContentItem.h"
#include "core/util/EnumStrings.h"
#include "core/util/Ids.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel {

enum class DeckKind { Text, Carousel, List, Tabs };

template<>
struct EnumStrings<DeckKind>
{
    static constexpr std::array table{
        EnumString{DeckKind::Text, u"text"},
        EnumString{DeckKind::Carousel, u"carousel"},
        EnumString{DeckKind::List, u"list"},
        EnumString{DeckKind::Tabs, u"tabs"},
    };
};

struct ContentDeck
{
    static constexpr int minPageSize = 3;
    static constexpr int maxPageSize = 8;

    QString id = Ids::shortId();
    QString name{};
    DeckKind kind = DeckKind::Text;
    QString text{};
    QList<ContentItem> items{};
    int pageSize = 5;
    QString accentHex{}; // the accent colour as the user typed it
    QStringList keywords{}; // whole-message keywords that answer with this deck
    QDateTime updatedAt = QDateTime::currentDateTimeUtc(); // the last change; set by the caller

    // pageSize held between 3 and 8.
    int clampedPageSize() const;
    // Pages of a list deck: the items divided by the clamped page size, rounded up, at least 1.
    int pageCount() const;

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key present with its type).
    QJsonObject toJson() const;
    static std::optional<ContentDeck> fromJson(const QJsonValue &value);

    friend bool operator==(const ContentDeck &, const ContentDeck &) = default;
};

} // namespace Ostrel
