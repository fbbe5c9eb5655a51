#pragma once

// One broadcast campaign of one account, from its first draft to its last
// counter: what is sent (a text, a content deck, or both), to whom (all friends,
// a list of the shop's own customers, or friends picked by their attributes),
// what happens when the month's quota does not cover them, and where the send
// stands. The account database keeps it as one JSON document per broadcast
// whose keys are the field names, times as the database's ISO 8601 text.
//
// Reading is tolerant where a newer or older writer may differ: only "id" is
// required, and a missing or null key keeps the new record's default. A value of
// the wrong type or an unknown enumeration value makes the record unreadable.

#include "core/broadcast/AttributeFilter.h"
#include "core/broadcast/AudienceFilter.h"
#include "core/line/LineOutgoing.h"
#include "core/richmenu/ContentDeck.h"
#include "core/util/EnumStrings.h"
#include "core/util/Ids.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

enum class BroadcastTarget { AllFriends, List, Attributes };
enum class ShortagePolicy { Abort, Ordered, Random };
enum class SendOrder { RecentFirst, DormantFirst, TagFirst, OldestFirst };
// Unconfirmed: an all-friends request whose answer never came (a transport
// failure, a server error through the last attempt, or the end of the process
// during the request). LINE may have sent it; the user looks and confirms
// before it may go again.
enum class BroadcastStatus { Draft, Scheduled, Sending, Done, Partial, Unconfirmed };

template<>
struct EnumStrings<BroadcastTarget>
{
    static constexpr std::array table{
        EnumString{BroadcastTarget::AllFriends, u"allFriends"},
        EnumString{BroadcastTarget::List, u"list"},
        EnumString{BroadcastTarget::Attributes, u"attributes"},
    };
};

template<>
struct EnumStrings<ShortagePolicy>
{
    static constexpr std::array table{
        EnumString{ShortagePolicy::Abort, u"abort"},
        EnumString{ShortagePolicy::Ordered, u"ordered"},
        EnumString{ShortagePolicy::Random, u"random"},
    };
};

template<>
struct EnumStrings<SendOrder>
{
    static constexpr std::array table{
        EnumString{SendOrder::RecentFirst, u"recentFirst"},
        EnumString{SendOrder::DormantFirst, u"dormantFirst"},
        EnumString{SendOrder::TagFirst, u"tagFirst"},
        EnumString{SendOrder::OldestFirst, u"oldestFirst"},
    };
};

template<>
struct EnumStrings<BroadcastStatus>
{
    static constexpr std::array table{
        EnumString{BroadcastStatus::Draft, u"draft"},
        EnumString{BroadcastStatus::Scheduled, u"scheduled"},
        EnumString{BroadcastStatus::Sending, u"sending"},
        EnumString{BroadcastStatus::Done, u"done"},
        EnumString{BroadcastStatus::Partial, u"partial"},
        EnumString{BroadcastStatus::Unconfirmed, u"unconfirmed"},
    };
};

QString label(BroadcastTarget target);
QString label(ShortagePolicy policy);
QString help(ShortagePolicy policy);
QString label(SendOrder order);
QString help(SendOrder order);
QString label(BroadcastStatus status);

struct BroadcastContent
{
    // Where it stands in the text, each recipient's display name goes in its place.
    static inline const QString namePlaceholder = QStringLiteral("{顧客名稱}");

    QString text{};
    QString deckId{}; // a content deck of the account; empty for none

    bool usesName() const { return text.contains(namePlaceholder); }
    // Blank text (white space and line breaks only) and no deck.
    bool isEmpty() const;
    // The outgoing messages, at most five: the trimmed text with the recipient's
    // name (else "您") in place of the placeholder, then the deck's first page.
    QList<LineOutgoing> messages(const std::optional<ContentDeck> &deck,
                                 const std::optional<QString> &name = std::nullopt) const;

    QJsonObject toJson() const;
    static std::optional<BroadcastContent> fromJson(const QJsonValue &value);

    friend bool operator==(const BroadcastContent &, const BroadcastContent &) = default;
};

struct Broadcast
{
    QString id = Ids::shortId();
    QString name{};
    BroadcastContent content{};
    BroadcastTarget target = BroadcastTarget::AllFriends;
    AudienceFilter filter{};
    ShortagePolicy shortage = ShortagePolicy::Abort;
    SendOrder order = SendOrder::RecentFirst;
    QString priorityTag{};
    // The user accepts sending beyond the available quota. It counts only while
    // the plan allows overage (QuotaBudget::canOverage).
    bool allowOverage = false;
    BroadcastStatus status = BroadcastStatus::Draft;
    std::optional<QDateTime> scheduledAt{};
    bool missedSchedule = false;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime updatedAt = createdAt; // set by the callers, never by the store
    std::optional<QDateTime> startedAt{};
    std::optional<QDateTime> finishedAt{};
    qint64 targetCount = 0;
    qint64 sentCount = 0;
    qint64 failedCount = 0;
    qint64 unsentCount = 0;
    QString lastError{};
    QString requestKey = Ids::uuidText(); // the retry key of all-friends and narrowcast requests
    QString lineRequestId{};
    QString statsUnit{};
    AttributeFilter attributes{};
    qint64 audienceGroupId = 0;
    QString narrowcastPhase{};

    // A new draft with the given name and every other field at its default.
    static Broadcast named(const QString &name);

    // The trimmed name, else the first 18 characters of the trimmed text, else
    // "未命名的群發".
    QString displayName() const;
    bool isEditable() const { return status == BroadcastStatus::Draft || status == BroadcastStatus::Scheduled; }
    bool canResume() const
    {
        return target == BroadcastTarget::List && status == BroadcastStatus::Partial && failedCount + unsentCount > 0;
    }
    bool hasStats() const { return !lineRequestId.isEmpty() || !statsUnit.isEmpty(); }
    // "bc_" and the first 20 ASCII letters and digits of the id.
    QString defaultStatsUnit() const;

    QJsonObject toJson() const;
    static std::optional<Broadcast> fromJson(const QJsonValue &value);

    friend bool operator==(const Broadcast &, const Broadcast &) = default;
};

} // namespace Ostrel
