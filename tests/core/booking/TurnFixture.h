/*
 * Wires a real conversation object to the doubles, a loopback messaging server and temporary
 * files, so a test can run whole turns and look at their effects. SetUp builds the parts in the
 * order of their dependencies: log, client, settings, then conversations. A test runs a turn
 * through run and afterwards checks the store, the handed-over bookings and quotes, the pushes and
 * the log. Time stands still unless the test changes current, which the store and the
 * conversations both read through a lambda.
 */
#pragma once

// The frame of the turn tests: a fixed clock in Taipei, the in-memory store and
// the scripted model, a real LineClient against the loopback stand-in of the
// Messaging API, a real settings store in a throw-away folder and a private
// event log.

#include "TurnDoubles.h"

#include "core/booking/BookingConversations.h"
#include "core/foundation/EventLog.h"
#include "core/line/LineClient.h"
#include "core/settings/SettingsStore.h"

#include "Coro.h"
#include "LineStandIn.h"
#include "TempHome.h"

#include <QJsonArray>

namespace TurnDoubles {

inline const QString customerId = QStringLiteral("U0123456789abcdef0123456789abcdef");
inline const QString ownerA = QStringLiteral("Uaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
inline const QString ownerB = QStringLiteral("Ubbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
inline const QString pushPath = QStringLiteral("/v2/bot/message/push");

class TurnFixture : public TestSupport::TempHome
{
protected:
    // Declared before current, because members are initialised in declaration order and current is
    // built with this zone.
    const QTimeZone zone{QByteArrayLiteral("Asia/Taipei")};
    // Saturday 2025-12-20, 10:00 in Taipei.
    QDateTime current{QDate(2025, 12, 20), QTime(10, 0), zone};

    MemoryStore store{[this] { return current; }};
    ScriptedExtractor ai;
    // What the turns ask to read messages: the scripted model unless a test binds another.
    BookingExtractor *extractor = &ai;
    TestSupport::LineStandIn line;
    // Declared before client, which holds a raw pointer to it: members are destroyed in reverse
    // order, so the log outlives the client.
    std::unique_ptr<EventLog> log;
    std::unique_ptr<LineClient> client;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<BookingConversations> conversations;
    AppSettings settings;
    // Filled by the handlers set in makeConversations. Rebuilding the conversations does not clear
    // these lists, so earlier entries stay.
    QList<Booking> handedBookings;
    QList<QuoteRequest> handedQuotes;

    void SetUp() override
    {
        // Must come first, before path() is used for the log folder and the settings file.
        TempHome::SetUp();
        log = std::make_unique<EventLog>(path(QStringLiteral("logs")));
        client = std::make_unique<LineClient>([] { return std::optional<QString>(QStringLiteral("token")); },
                                              line.endpoints(), log.get());
        settingsStore = std::make_unique<SettingsStore>(path(QStringLiteral("settings.json")));
        settings.booking.enabled = true;
        settings.quote.enabled = true;
        // Saves both owners as one comma-separated string. It needs settingsStore, and it runs
        // after the two enabled flags are set so that the saved copy carries them too.
        setOwners(ownerA + u',' + ownerB);
        store.names.insert(customerId, QStringLiteral("小明"));
        makeConversations(QStringLiteral("小巷咖啡"));
    }

    // Can be called again to change the account name or the extractor. The extractor pointer is
    // read only here, so a test that binds another one must call this afterwards for it to take
    // effect.
    void makeConversations(const QString &accountName)
    {
        conversations = std::make_unique<BookingConversations>(BookingConversations::Dependencies{
            *settingsStore, store, *extractor, *client, *log, accountName, [this] { return current; }, zone});
        conversations->setBookingHandler([this](Booking booking) -> QCoro::Task<void> {
            handedBookings.append(booking);
            co_return;
        });
        conversations->setQuoteHandler([this](QuoteRequest request) -> QCoro::Task<void> {
            handedQuotes.append(request);
            co_return;
        });
    }

    // The owners as saved; the turns read them from the store, not from the
    // copy of the settings they are given.
    void setOwners(const QString &ids)
    {
        // Works on a copy, so the owners reach the settings file while the fixture's own settings
        // stay without them. A turn that read owners from the wrong place would show up.
        AppSettings saved = settings;
        saved.handoffNotifyUserIds = ids;
        ASSERT_TRUE(settingsStore->save(saved));
    }

    template<class T>
    T run(QCoro::Task<T> task)
    {
        // Needs a T that can be default-constructed: if the task gives no result, the expectation
        // fails and the test goes on with T{} instead of reading an empty value.
        auto result = TestSupport::runCoro(std::move(task));
        EXPECT_TRUE(result.has_value());
        return result.value_or(T{});
    }
    void run(QCoro::Task<void> task) { EXPECT_TRUE(TestSupport::runCoro(std::move(task))); }

    QList<TestSupport::StandInRequest> pushes() const { return line.requestsTo("POST", pushPath); }

    static QString pushedText(const TestSupport::StandInRequest &request)
    {
        // Looks at the first message of the push. Qt's JSON lookups give empty values for missing
        // parts, so a push of another shape yields an empty string, not a crash.
        return request.json().value(u"messages").toArray().at(0).toObject().value(u"text").toString();
    }

    static QStringList pushedButtons(const TestSupport::StandInRequest &request)
    {
        QStringList labels;
        const QJsonArray items = request.json()
                                     .value(u"messages")
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(u"quickReply")
                                     .toObject()
                                     .value(u"items")
                                     .toArray();
        for (const QJsonValue &item : items) {
            const QJsonObject action = item.toObject().value(u"action").toObject();
            // Written as label=text even when the two are equal, unlike labelsOf, which then gives
            // the label alone. Expected lists for the two helpers therefore differ.
            labels.append(action.value(u"label").toString() + u'=' + action.value(u"text").toString());
        }
        return labels;
    }

    QList<LogEntry> logged(LogLevel level, const QString &category) const
    {
        QList<LogEntry> found;
        for (const LogEntry &entry : log->recentEntries()) {
            if (entry.level == level && entry.category == category)
                found.append(entry);
        }
        return found;
    }

    static QStringList labelsOf(const QList<QuickReply> &buttons)
    {
        QStringList labels;
        for (const QuickReply &b : buttons)
            labels.append(b.label == b.text ? b.label : b.label + u'=' + b.text);
        return labels;
    }
};

} // namespace TurnDoubles
