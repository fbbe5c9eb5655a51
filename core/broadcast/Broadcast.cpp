/*
 * Holds the user-facing wording for a broadcast's enumerations, builds the messages that a
 * recipient gets, and converts the broadcast to and from its stored JSON. Writing goes from
 * Broadcast::toJson() down into the nested content, filter and attributes. Reading starts from a
 * new Broadcast with its defaults and overwrites the fields found in the record. One strict reader
 * collects failures along the way, and its result is looked at once, at the end. A new field
 * therefore needs a line in both directions, or it is lost when the record is saved and loaded.
 */
#include "core/broadcast/Broadcast.h"

#include "core/line/FlexBuilder.h"
#include "core/store/StoreJson.h"
#include "core/util/Json.h"
#include "core/util/Text.h"

namespace Ostrel {

QString label(BroadcastTarget target)
{
    switch (target) {
    case BroadcastTarget::AllFriends:
        return QStringLiteral("全部好友");
    case BroadcastTarget::List:
        return QStringLiteral("Vorsk名單");
    case BroadcastTarget::Attributes:
        return QStringLiteral("依好友屬性");
    }
    return {};
}

QString label(ShortagePolicy policy)
{
    switch (policy) {
    case ShortagePolicy::Abort:
        return QStringLiteral("先不發");
    case ShortagePolicy::Ordered:
        return QStringLiteral("照順序發到額度用完為止");
    case ShortagePolicy::Random:
        return QStringLiteral("隨機抽出剛好夠發的人數");
    }
    return {};
}

// These sentences promise behaviour: Abort sends nothing, while Ordered and Random keep the rest
// for a later send. A change to how a policy works needs a change of its text.
QString help(ShortagePolicy policy)
{
    switch (policy) {
    case ShortagePolicy::Abort:
        return QStringLiteral("回去把對象縮小，或等下個月額度重置。這次什麼都不會送出。");
    case ShortagePolicy::Ordered:
        return QStringLiteral("排在前面的先收到，沒發到的名單會留著，下個月可以續發。");
    case ShortagePolicy::Random:
        return QStringLiteral("每個人機會一樣，適合抽獎或限量優惠。沒抽到的名單會留著，下個月可以續發。");
    }
    return {};
}

QString label(SendOrder order)
{
    switch (order) {
    case SendOrder::RecentFirst:
        return QStringLiteral("最近有互動的優先");
    case SendOrder::DormantFirst:
        return QStringLiteral("最久沒互動的優先");
    case SendOrder::TagFirst:
        return QStringLiteral("有指定標籤的優先");
    case SendOrder::OldestFirst:
        return QStringLiteral("最早認識的優先");
    }
    return {};
}

QString help(SendOrder order)
{
    switch (order) {
    case SendOrder::RecentFirst:
        return QStringLiteral("最可能還在看訊息，也最不可能已經封鎖。");
    case SendOrder::DormantFirst:
        return QStringLiteral("適合喚回很久沒來的客人。");
    case SendOrder::TagFirst:
        // States a second sort rule too: customers without the tag follow by recent interaction.
        // The ordering code has to agree with it.
        return QStringLiteral("例如 VIP 先發，其餘照最近互動排序。");
    case SendOrder::OldestFirst:
        return QStringLiteral("老顧客先收到。");
    }
    return {};
}

QString label(BroadcastStatus status)
{
    switch (status) {
    case BroadcastStatus::Draft:
        return QStringLiteral("草稿");
    case BroadcastStatus::Scheduled:
        return QStringLiteral("已排程");
    case BroadcastStatus::Sending:
        return QStringLiteral("發送中");
    case BroadcastStatus::Done:
        return QStringLiteral("已完成");
    case BroadcastStatus::Partial:
        return QStringLiteral("部分送出");
    case BroadcastStatus::Unconfirmed:
        return QStringLiteral("待確認");
    }
    return {};
}

// ---- content ------------------------------------------------------------------

bool BroadcastContent::isEmpty() const
{
    // A deck ID alone counts as content, even if that deck has since been deleted.
    // BroadcastChecks::issues() catches that case, since only there are the account's decks at
    // hand.
    return Text::trimmedWhitespace(text).isEmpty() && deckId.isEmpty();
}

QList<LineOutgoing> BroadcastContent::messages(const std::optional<ContentDeck> &deck,
                                               const std::optional<QString> &name) const
{
    // The caller looks up the deck and passes it in, because the content holds only its ID. With
    // blank text and no deck the result is empty.
    QList<LineOutgoing> result;
    QString body = Text::trimmedWhitespace(text);
    if (!body.isEmpty()) {
        QString recipient = name ? Text::trimmedSpaces(*name) : QString();
        // Covers both a missing name and one made up of spaces, so the placeholder is never
        // replaced by nothing.
        if (recipient.isEmpty())
            recipient = QStringLiteral("您");
        // Replaces every occurrence. "{顧客名稱},您好" becomes "Amy,您好" for Amy and "您,您好" without a
        // name.
        body.replace(namePlaceholder, recipient);
        result.append(LineOutgoing::text(body));
    }
    if (deck)
        result.append(FlexBuilder::messages(*deck, 1, 0, {}));
    // The text was added first, so a cut falls on the end of the deck's messages. A text plus five
    // deck messages makes six, and the last one is dropped.
    if (result.size() > LineOutgoing::maxMessagesPerRequest)
        result.resize(LineOutgoing::maxMessagesPerRequest);
    return result;
}

QJsonObject BroadcastContent::toJson() const
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("deckId"), deckId}};
}

std::optional<BroadcastContent> BroadcastContent::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    BroadcastContent content;
    // Both keys are required within a content object, unlike most keys of the broadcast around it.
    // toJson() writes both even when they are empty.
    content.text = reader.string(u"text");
    content.deckId = reader.string(u"deckId");
    if (!reader.ok())
        return std::nullopt;
    return content;
}

// ---- broadcast ----------------------------------------------------------------

Broadcast Broadcast::named(const QString &name)
{
    // The ID, the times and the request key come from the member initializers, so each call makes
    // a new identity and not a copy of a shared default.
    Broadcast broadcast;
    broadcast.name = name;
    return broadcast;
}

QString Broadcast::displayName() const
{
    const QString trimmedName = Text::trimmedSpaces(name);
    if (!trimmedName.isEmpty())
        return trimmedName;
    const QString trimmedText = Text::trimmedWhitespace(content.text);
    // Cuts by grapheme, so an emoji or a letter with combining marks is not split in the middle.
    if (!trimmedText.isEmpty())
        return Text::prefixGraphemes(trimmedText, 18);
    return QStringLiteral("未命名的群發");
}

QString Broadcast::defaultStatsUnit() const
{
    QString unit = QStringLiteral("bc_");
    int kept = 0;
    for (const QChar c : id) {
        // Counts the kept characters, not the ones looked at, so skipped punctuation does not use
        // up the 20. The result has at most 23 characters with its prefix.
        if (kept == 20)
            break;
        const char16_t u = c.unicode();
        // Plain ASCII ranges keep out the letters and digits of other scripts, which QChar's own
        // tests would accept. The ID "a1-b2" gives "bc_a1b2".
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) {
            unit.append(c);
            ++kept;
        }
    }
    return unit;
}

namespace {

void insertTime(QJsonObject &object, const QString &key, const std::optional<QDateTime> &time)
{
    // No key is written for an unset time, and fromJson() reads the missing key back as unset.
    if (time)
        object.insert(key, StoreJson::timeText(*time));
}

// A key that is missing or null keeps the value the record already holds; one of
// the wrong type fails the reader.
void readText(Json::Strict &reader, QStringView key, QString &field)
{
    if (auto value = reader.optString(key))
        field = *value;
}

void readCount(Json::Strict &reader, QStringView key, qint64 &field)
{
    if (auto value = reader.optInteger64(key))
        field = *value;
}

void readFlag(Json::Strict &reader, QStringView key, bool &field)
{
    if (auto value = reader.optBoolean(key))
        field = *value;
}

template<class E>
void readEnum(Json::Strict &reader, QStringView key, E &field)
{
    if (auto value = reader.optEnumeration<E>(key))
        field = *value;
}

template<class T>
void readRecord(Json::Strict &reader, QStringView key, T &field)
{
    // The nested record replaces the held one as a whole; the two are not merged key by key.
    if (auto value = reader.optRecord<T>(key))
        field = std::move(*value);
}

} // namespace

QJsonObject Broadcast::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("content"), content.toJson()},
        {QStringLiteral("target"), enumToString(target)},
        {QStringLiteral("filter"), filter.toJson()},
        {QStringLiteral("shortage"), enumToString(shortage)},
        {QStringLiteral("order"), enumToString(order)},
        {QStringLiteral("priorityTag"), priorityTag},
        {QStringLiteral("allowOverage"), allowOverage},
        {QStringLiteral("status"), enumToString(status)},
        {QStringLiteral("missedSchedule"), missedSchedule},
        {QStringLiteral("createdAt"), StoreJson::timeText(createdAt)},
        {QStringLiteral("updatedAt"), StoreJson::timeText(updatedAt)},
        {QStringLiteral("targetCount"), targetCount},
        {QStringLiteral("sentCount"), sentCount},
        {QStringLiteral("failedCount"), failedCount},
        {QStringLiteral("unsentCount"), unsentCount},
        {QStringLiteral("lastError"), lastError},
        {QStringLiteral("requestKey"), requestKey},
        {QStringLiteral("lineRequestId"), lineRequestId},
        {QStringLiteral("statsUnit"), statsUnit},
        {QStringLiteral("attributes"), attributes.toJson()},
        {QStringLiteral("audienceGroupId"), audienceGroupId},
        {QStringLiteral("narrowcastPhase"), narrowcastPhase},
    };
    // These three may be unset, unlike createdAt and updatedAt, which are written with every
    // record above.
    insertTime(object, QStringLiteral("scheduledAt"), scheduledAt);
    insertTime(object, QStringLiteral("startedAt"), startedAt);
    insertTime(object, QStringLiteral("finishedAt"), finishedAt);
    return object;
}

std::optional<Broadcast> Broadcast::fromJson(const QJsonValue &value)
{
    Json::Strict reader(value);
    // The defaults set here are what a missing key falls back to, so the order matters: construct
    // first, then read over it.
    Broadcast broadcast;
    broadcast.id = reader.string(u"id");
    readText(reader, u"name", broadcast.name);
    readRecord(reader, u"content", broadcast.content);
    readEnum(reader, u"target", broadcast.target);
    readRecord(reader, u"filter", broadcast.filter);
    readEnum(reader, u"shortage", broadcast.shortage);
    readEnum(reader, u"order", broadcast.order);
    readText(reader, u"priorityTag", broadcast.priorityTag);
    readFlag(reader, u"allowOverage", broadcast.allowOverage);
    readEnum(reader, u"status", broadcast.status);
    broadcast.scheduledAt = StoreJson::optTime(reader, u"scheduledAt");
    readFlag(reader, u"missedSchedule", broadcast.missedSchedule);
    // Taken once, so a record that lacks both times gets the same value for each. Such a record
    // loads with a different time on each read until it is saved again.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    broadcast.createdAt = StoreJson::optTime(reader, u"createdAt").value_or(now);
    broadcast.updatedAt = StoreJson::optTime(reader, u"updatedAt").value_or(now);
    broadcast.startedAt = StoreJson::optTime(reader, u"startedAt");
    broadcast.finishedAt = StoreJson::optTime(reader, u"finishedAt");
    readCount(reader, u"targetCount", broadcast.targetCount);
    readCount(reader, u"sentCount", broadcast.sentCount);
    readCount(reader, u"failedCount", broadcast.failedCount);
    readCount(reader, u"unsentCount", broadcast.unsentCount);
    readText(reader, u"lastError", broadcast.lastError);
    // A record without this key keeps the fresh one from the constructor. It must be saved before
    // a request uses it, or the next load would make another key and a retry would not match.
    readText(reader, u"requestKey", broadcast.requestKey);
    readText(reader, u"lineRequestId", broadcast.lineRequestId);
    readText(reader, u"statsUnit", broadcast.statsUnit);
    readRecord(reader, u"attributes", broadcast.attributes);
    readCount(reader, u"audienceGroupId", broadcast.audienceGroupId);
    readText(reader, u"narrowcastPhase", broadcast.narrowcastPhase);
    // A failure in any field, nested records included, rejects the whole broadcast instead of
    // loading it with some defaults filled in.
    if (!reader.ok())
        return std::nullopt;
    return broadcast;
}

} // namespace Ostrel
