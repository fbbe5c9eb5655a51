#pragma once

// A reusable reply the shop prepares once and sends from several places: when a
// customer's whole message is one of its keywords, from reply areas and deck
// buttons, and as a broadcast's content. A plain text, a carousel of cards, a
// paged list whose entries answer when tapped, or cards with a row of tabs.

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

QString label(DeckKind kind);
QString help(DeckKind kind);

struct ContentDeck
{
    static constexpr int minPageSize = 3;
    static constexpr int maxPageSize = 8;
    static constexpr int maxTextLength = 5000;
    static constexpr int maxCarouselCards = 12;
    static constexpr int minTabs = 2;
    static constexpr int maxTabs = 4;
    static constexpr int maxButtons = 3;

    QString id = Ids::shortId();
    QString name{};
    DeckKind kind = DeckKind::Text;
    QString text{};             // the reply of a text deck; an optional opening text for the others
    QList<ContentItem> items{}; // cards or entries, in display order
    int pageSize = 5;           // entries per page of a list deck, as stored; used through clampedPageSize()
    QStringList keywords{};     // whole-message keywords that answer with this deck
    QString accentHex{};        // "#RRGGBB" as the user typed it; anything else gives the default colour
    QDateTime updatedAt = QDateTime::currentDateTimeUtc(); // the last change; set by the caller

    // Whether the customer's message is one of the keywords: the whole message,
    // trimmed of white space and line breaks, equal to a non-blank trimmed keyword
    // whatever the letter case and the character widths.
    bool matches(const QString &message) const;

    // pageSize held between 3 and 8.
    int clampedPageSize() const;
    // Pages of a list deck: the items divided by the clamped page size, rounded up, at least 1.
    int pageCount() const;

    // The deck's findings as user-facing texts, empty when it is ready to send.
    QStringList issues() const;

    // The database's JSON form: the field names as keys, every key written; reading
    // is strict (every key of the deck, its items and buttons present with its type).
    QJsonObject toJson() const;
    static std::optional<ContentDeck> fromJson(const QJsonValue &value);

    friend bool operator==(const ContentDeck &, const ContentDeck &) = default;
};

} // namespace Ostrel
