// The whole service with no window: two accounts whose credentials are in the
// real keyring of the test run, the real webhook server on a loopback port, the
// tunnel supervisor running the stand-in cloudflared (with a DNS-over-HTTPS
// stand-in), and every Messaging API call answered by the LINE stand-in.
#include "ServiceFixture.h"

#include "app/model/ChannelSecret.h"
#include "app/model/Settled.h"
#include "app/model/WebhookRoutes.h"

#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"

#include "LineWebhookEvents.h"

#include <QDateTime>
#include <QDir>
#include <QTcpServer>

#include <signal.h>

#include <sstream>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using OstrelApp::LineSyncState;
using TestSupport::LineStandIn;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

// Requests are told apart by method as well as path: a PUT here is an address registration, which
// is what the tests count.
const QString endpointPath = QStringLiteral("/v2/bot/channel/webhook/endpoint");
const QString pushPath = QStringLiteral("/v2/bot/message/push");
// Tests that expect owner alerts put this id into handoffNotifyUserIds; the alerts then show up as
// POST requests to pushPath. Tests that leave the setting alone look at no pushes.
const QString owner = QStringLiteral("U0123456789abcdef0123456789abcdef");
// What the supervisor reports when a launch gives no address in time.
const QString noAddress = QStringLiteral("60 秒內未取得 Quick Tunnel 網址");

class AppModelServiceTest : public TestSupport::ServiceFixture
{
protected:
    // An account with its credentials in the keyring and one FAQ entry in its
    // database, before the model starts.
    LineAccount configuredAccount(const QString &name, int color, const QString &secret, const QString &token)
    {
        // The account comes first because its id names both the keyring entries and the database
        // directory. The FAQ text ends with the account's name, so two accounts give different
        // answers to the same question. The check is an EXPECT because gtest's ASSERT macros need
        // a function that returns void, and this one returns the account.
        const LineAccount a = uniqueAccount(name, color);
        storeCredentials(a, secret, token);
        EXPECT_TRUE(saveFAQ(a.id, QStringLiteral("營業時間"), QStringLiteral("每天 10:00 到 20:00（") + name + QStringLiteral("）")));
        return a;
    }

    // Changes an account's settings file before the model reads it.
    static void editSettings(const LineAccount &a, const std::function<void(AppSettings &)> &change)
    {
        // Goes through SettingsStore::update, so the change is applied on top of the stored
        // settings and the other fields keep their values. A failed ASSERT here leaves just this
        // helper, not the calling test, which goes on with the failure recorded.
        SettingsStore store(AppPaths::accountDirectory(a.id) + QStringLiteral("/settings.json"));
        ASSERT_TRUE(store.update(change).hasValue());
    }

    QStringList pushedTexts() const
    {
        QStringList texts;
        for (const auto &push : line.requestsTo("POST", pushPath))
            texts << push.json()[QStringLiteral("messages")].toArray().first()[QStringLiteral("text")].toString();
        return texts;
    }

    // Holds the registrations of all accounts together. With two accounts, one round of
    // registration adds two entries; use requestsWithToken to separate them.
    QStringList putEndpoints() const
    {
        QStringList endpoints;
        for (const auto &put : line.requestsTo("PUT", endpointPath))
            endpoints << put.json()[QStringLiteral("endpoint")].toString();
        return endpoints;
    }

    // Call before start(). The default interval of 3600 seconds is far longer than any wait in
    // these tests, so a periodic check does not fall among the checks that a test asks for or
    // counts.
    void writeServiceSettings(int healthInterval = 3600)
    {
        GlobalSettings g;
        g.port = port;
        g.metricsPort = metricsPort;
        g.cloudflaredPath = TunnelTest::standInPath();
        g.healthCheckIntervalSeconds = healthInterval;
        g.setupCompleted = true;
        g.keepAwake = false;
        // Nothing listens there: the model is unavailable, FAQ answers still go out.
        g.modelServerURL = QStringLiteral("http://127.0.0.1:%1/v1").arg(TunnelTest::freePort());
        writeGlobal(g);
    }

    // Returned by value, so a test can shorten or stretch the tunnel timings in its own copy
    // before handing it to start().
    AppModelOptions options() const { return serviceOptions(line.endpoints()); }

    // The message id is derived from the event id, for example "ev-a" gives "ev-am", so events
    // with different ids also carry different message ids. The sender is the same in every body.
    static QByteArray textBody(const QString &eventId, const QString &replyToken, const QString &text)
    {
        const TestSupport::TextMessageEvent event{.webhookEventId = eventId,
                                                  .userId = QStringLiteral("U0123456789abcdef0123456789abcdef"),
                                                  .text = text,
                                                  .messageId = eventId + u"m",
                                                  .replyToken = replyToken};
        return TestSupport::webhookBody(event);
    }

    // Tries to bind the service's port and reports whether that worked. The probe is a local
    // object, so it lets go of the port again on return and can be called repeatedly from
    // waitUntil.
    bool portIsFree() const
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, quint16(port));
    }

    // Accounts without credentials are skipped, since they stay at "not configured" and would hold
    // up the wait for good. It follows that the result is true when no account has credentials. It
    // can also still be true from an earlier round, so a wait after a restart needs a second
    // condition, such as the number of registrations.
    static bool allSynced(const AppModel &m)
    {
        for (const auto *rt : m.runtimes()) {
            if (rt->hasCredentials() && !rt->lineSync().is(LineSyncState::Kind::Synced))
                return false;
        }
        return true;
    }

    // Compares the whole Authorization header, so a request sent with another account's token is
    // left out rather than counted for the wrong account.
    QList<TestSupport::StandInRequest> requestsWithToken(const QByteArray &method, const QString &path,
                                                        const QString &token) const
    {
        QList<TestSupport::StandInRequest> out;
        for (const auto &request : line.requestsTo(method, path)) {
            if (request.header("Authorization") == "Bearer " + token.toLatin1())
                out << request;
        }
        return out;
    }

};

// Follows one full life of the service: start, registration, one signed message per account, stop.
// The accounts differ in secret, token and FAQ text, so a mix-up between them would show as a
// wrong status code or a wrong Authorization header.
TEST_F(AppModelServiceTest, TwoAccountsAnsweredWithTheirOwnTokensAndNothingLeftAfterStop)
{
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"),
                                     QStringLiteral("token-a"));
    const auto b = configuredAccount(QStringLiteral("乙店"), 1, QStringLiteral("secret-b"),
                                     QStringLiteral("token-b"));
    writeRegistry({a, b});
    writeServiceSettings();

    AppModel &m = start(options());
    // isServiceRunning() turns true as soon as a start is under way, so the local server's own
    // state is awaited too before anything is posted to it.
    ASSERT_TRUE(waitUntil([&] { return m.isServiceRunning() && m.serverRunning(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return allSynced(m); }, 15000))
        << "A: " << m.runtime(a.id)->lineSync().label().toStdString()
        << " B: " << m.runtime(b.id)->lineSync().label().toStdString()
        << " tunnel: " << m.tunnelState().label().toStdString();

    // Each account's address at LINE, set with the account's own token.
    const QUrl base(QStringLiteral("https://") + tunnelHost);
    EXPECT_EQ(m.tunnelState(), TunnelState::running(base));
    // Exactly one PUT per token is expected: a start registers an account's address once.
    // lastSyncedURL holds the bare tunnel address, while the synced state holds the full one with
    // /webhook/ and the account id.
    for (const auto &[acc, token] : {std::pair{a, QStringLiteral("token-a")}, std::pair{b, QStringLiteral("token-b")}}) {
        const auto puts = requestsWithToken("PUT", QStringLiteral("/v2/bot/channel/webhook/endpoint"), token);
        ASSERT_EQ(puts.size(), 1) << acc.id.toStdString();
        EXPECT_EQ(puts.first().json()[QStringLiteral("endpoint")].toString(),
                  QStringLiteral("https://") + tunnelHost + QStringLiteral("/webhook/") + acc.id);
        EXPECT_EQ(m.runtime(acc.id)->lastSyncedURL(), base);
        EXPECT_EQ(m.runtime(acc.id)->lineSync(),
                  LineSyncState::synced(QUrl(base.toString() + QStringLiteral("/webhook/") + acc.id), false));
    }
    // The default is the first account of the registry, here the one written first by
    // writeRegistry({a, b}).
    EXPECT_EQ(m.routes().defaultId(), a.id);

    // Signed webhooks for each account reach its processor and are answered
    // with its own token.
    EXPECT_EQ(postSigned("/webhook/" + a.id.toLatin1(), textBody(QStringLiteral("ev-a"), QStringLiteral("reply-a"),
                                                         QStringLiteral("營業時間")),
                   QStringLiteral("secret-a")),
              200);
    EXPECT_EQ(postSigned("/webhook/" + b.id.toLatin1(), textBody(QStringLiteral("ev-b"), QStringLiteral("reply-b"),
                                                         QStringLiteral("營業時間")),
                   QStringLiteral("secret-b")),
              200);
    // The signature is valid for account a but the path names account b, so the secret must be
    // chosen by path. The reply token "reply-x" is used nowhere else, which lets the later check
    // prove that the refused body led to no reply.
    EXPECT_EQ(postSigned("/webhook/" + b.id.toLatin1(), textBody(QStringLiteral("ev-x"), QStringLiteral("reply-x"),
                                                         QStringLiteral("營業時間")),
                   QStringLiteral("secret-a")),
              401)
        << "another account's secret does not sign for this one";

    ASSERT_TRUE(waitUntil([&] { return line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")).size() >= 2; },
                          15000));
    // Keyed by reply token because the two accounts are answered independently and their replies
    // may arrive in either order.
    QHash<QString, QByteArray> tokenOfReply;
    for (const auto &reply : line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")))
        tokenOfReply.insert(reply.json()[QStringLiteral("replyToken")].toString(), reply.header("Authorization"));
    EXPECT_EQ(tokenOfReply.value(QStringLiteral("reply-a")), QByteArray("Bearer token-a"));
    EXPECT_EQ(tokenOfReply.value(QStringLiteral("reply-b")), QByteArray("Bearer token-b"));
    EXPECT_FALSE(tokenOfReply.contains(QStringLiteral("reply-x")));
    // The record of a handled message may appear a little after its reply has reached LINE, hence
    // a wait and not a direct check.
    ASSERT_TRUE(waitUntil([&] {
        return !m.runtime(a.id)->recentRecords().isEmpty() && !m.runtime(b.id)->recentRecords().isEmpty();
    }));
    EXPECT_TRUE(m.lastInboundAt().has_value());

    // Read before the stop, so that this very process can be looked up afterwards. The check by
    // pid backs up the search by port further down.
    const qint64 tunnelPid = standIn.pid(1);
    EXPECT_GT(tunnelPid, 0);
    EXPECT_TRUE(TestSupport::runCoro(m.stopService(), 15000));
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_FALSE(m.serverRunning());
    EXPECT_EQ(m.tunnelState(), TunnelState::stopped());
    // The server, the tunnel and the health checker belong to one run of the service. After a stop
    // the accessors give null, so a pointer or reference taken from them must not be used across
    // stopService().
    EXPECT_EQ(m.server(), nullptr);
    EXPECT_EQ(m.tunnel(), nullptr);
    EXPECT_EQ(m.health(), nullptr);
    EXPECT_EQ(m.routes().size(), 0);
    for (const auto *rt : m.runtimes()) {
        // Stopping also takes the processors away from the accounts and returns their sync state
        // to idle; the runtimes themselves stay in the model.
        EXPECT_FALSE(rt->hasProcessor());
        EXPECT_EQ(rt->lineSync(), LineSyncState::idle());
    }
    EXPECT_TRUE(TunnelTest::liveStandIns(port).isEmpty()) << "the tunnel tool is gone";
    EXPECT_FALSE(TunnelTest::isAlive(tunnelPid));
    EXPECT_TRUE(portIsFree()) << "the local server no longer listens";
    EXPECT_EQ(standIn.launches(), 1);
}

// Overlapping calls in two orders: start, start, stop, and then start, start. The first must end
// with nothing running, the second with exactly one tunnel process.
TEST_F(AppModelServiceTest, StopDuringStartLeavesNothingAndStartsAreNeverDoubled)
{
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"),
                                     QStringLiteral("token-a"));
    writeRegistry({a});
    writeServiceSettings();

    AppModel &m = start(options());
    // The launch's own start is under way (it waits for the server's probe);
    // a second start, then a stop, come in before it is done.
    EXPECT_TRUE(m.isServiceRunning());
    // Both tasks are created before either is awaited, so the stop is requested while the launch's
    // start is still unfinished. Awaiting the second start first would let the service come up and
    // the overlap would be lost.
    auto second = m.startService();
    auto stop = m.stopService();
    EXPECT_TRUE(TestSupport::runCoro(std::move(second)));
    EXPECT_TRUE(TestSupport::runCoro(std::move(stop), 15000));
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_EQ(m.server(), nullptr);
    EXPECT_EQ(m.tunnel(), nullptr);
    EXPECT_EQ(m.routes().size(), 0);
    EXPECT_FALSE(m.runtime(a.id)->hasProcessor());
    // Whatever the overtaken start had begun is gone too.
    EXPECT_TRUE(waitUntil([&] { return TunnelTest::liveStandIns(port).isEmpty() && portIsFree(); }, 5000));

    // A start and a second start while it runs: one server, one tunnel.
    auto first = m.startService();
    auto again = m.startService();
    EXPECT_TRUE(TestSupport::runCoro(std::move(again)));
    EXPECT_TRUE(TestSupport::runCoro(std::move(first), 15000));
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().isRunning(); }, 10000));
    EXPECT_TRUE(m.serverRunning());
    EXPECT_EQ(TunnelTest::liveStandIns(port).size(), 1);
    EXPECT_TRUE(TestSupport::runCoro(m.stopService(), 15000));
    EXPECT_TRUE(waitUntil([&] { return TunnelTest::liveStandIns(port).isEmpty() && portIsFree(); }, 5000));
}

// No registry and no credentials are written, so there is no account to serve. The start then ends
// normally, leaves the service off and writes a line to the log.
TEST_F(AppModelServiceTest, NoCredentialsNoServiceAndAServerThatCannotStartIsReported)
{
    writeServiceSettings();
    // Taken before start(), so the message counts whether it comes from the launch's own start or
    // from the explicit one after it.
    const auto before = logSnapshot();
    AppModel &m = start(options());
    EXPECT_TRUE(TestSupport::runCoro(m.startService()));
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_TRUE(messagesSince(before, QStringLiteral("app")).contains(QStringLiteral("尚未設定任何帳號的 LINE 憑證，不啟動服務")));
    EXPECT_TRUE(TestSupport::runCoro(m.stopService())) << "stop while stopped does nothing";
}

// A busy port takes away the local server and nothing else: the tunnel, the health checker, the
// processor and the route are still set up, and a notification tells of the failure.
TEST_F(AppModelServiceTest, PortInUseLeavesTheRestOfTheServiceRunning)
{
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"),
                                     QStringLiteral("token-a"));
    const auto bare = uniqueAccount(QStringLiteral("未設定"), 1);
    writeRegistry({bare, a});
    writeServiceSettings();
    // Must be listening before start() and stays in scope until the end of the test, so the port
    // is taken for as long as the service runs.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(port)));

    const auto before = logSnapshot();
    AppModel &m = start(options());
    // The wait is on the tunnel, because serverRunning() stays false in this case and would run
    // into the time limit.
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().isRunning(); }, 15000));
    EXPECT_TRUE(m.isServiceRunning());
    EXPECT_FALSE(m.serverRunning());
    EXPECT_NE(m.health(), nullptr);
    // Without a notification service the notification goes to the event log.
    EXPECT_TRUE(waitUntil([&] {
        return !messagesSince(before, QStringLiteral("notify")).filter(QStringLiteral("HTTP 服務啟動失敗")).isEmpty();
    }));
    // Only the configured account gets a processor and a route; the first
    // account is still the default one.
    EXPECT_TRUE(m.runtime(a.id)->hasProcessor());
    EXPECT_FALSE(m.runtime(bare.id)->hasProcessor());
    EXPECT_TRUE(m.routes().contains(a.id));
    EXPECT_FALSE(m.routes().contains(bare.id));
    EXPECT_EQ(m.routes().defaultId(), bare.id);
    EXPECT_EQ(m.runtime(bare.id)->lineSync(), LineSyncState::notConfigured());
    EXPECT_TRUE(TestSupport::runCoro(m.stopService(), 15000));
}

// The default account and the served accounts are separate things: the default is the first in the
// registry even when it has no credentials and therefore no route. The second half checks that a
// stop sets the sync state by credentials, whatever it was before.
TEST_F(AppModelServiceTest, OnlyTheConfiguredSecondAccountIsServedAndStopResetsEverySyncState)
{
    const auto bare = uniqueAccount(QStringLiteral("未設定"), 0);
    const auto a = configuredAccount(QStringLiteral("甲店"), 1, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    writeRegistry({bare, a});
    writeServiceSettings();

    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().isRunning() && allSynced(m); }, 15000));
    EXPECT_TRUE(m.serverRunning());
    EXPECT_TRUE(m.runtime(a.id)->hasProcessor());
    EXPECT_FALSE(m.runtime(bare.id)->hasProcessor());
    EXPECT_EQ(m.routes().size(), 1);
    EXPECT_TRUE(m.routes().contains(a.id));
    EXPECT_EQ(m.routes().defaultId(), bare.id) << "the first account, credentials or not";
    EXPECT_EQ(putEndpoints(), QStringList{QStringLiteral("https://") + tunnelHost + QStringLiteral("/webhook/") + a.id});
    EXPECT_EQ(m.runtime(bare.id)->lineSync(), LineSyncState::notConfigured());

    // The address without an account leads to the default account, which nothing serves.
    const QByteArray body = textBody(QStringLiteral("ev-1"), QStringLiteral("reply-1"), QStringLiteral("營業時間"));
    // The body is signed with a secret that is valid for the other account, and the answer is
    // still 404, not 401: the request fails for want of a route. The same body is accepted on the
    // next line when the path names the configured account.
    EXPECT_EQ(postSigned("/webhook", body, QStringLiteral("secret-a")), 404);
    EXPECT_EQ(postSigned("/webhook/" + a.id.toLatin1(), body, QStringLiteral("secret-a")), 200);

    // Whatever the accounts' states were, stop leaves idle where there are
    // credentials and not configured where there are none.
    m.runtime(bare.id)->setLineSync(LineSyncState::failed(QStringLiteral("舊的失敗")));
    // The flag is declared before the listener, so the listener and with it the connection go away
    // first and the lambda cannot write to a dead variable. The signal serves several aspects;
    // both the Tunnel flag and the stopped state are required, so that another change does not
    // count.
    bool stoppedPublished = false;
    QObject listener;
    QObject::connect(&m, &AppModel::changed, &listener, [&](AppModel::Aspects aspects) {
        if (aspects.testFlag(AppModel::Aspect::Tunnel) && m.tunnelState() == TunnelState::stopped())
            stoppedPublished = true;
    });
    EXPECT_TRUE(TestSupport::runCoro(m.stopService(), 15000));
    EXPECT_EQ(m.runtime(a.id)->lineSync(), LineSyncState::idle());
    EXPECT_EQ(m.runtime(bare.id)->lineSync(), LineSyncState::notConfigured());
    EXPECT_EQ(m.tunnelState(), TunnelState::stopped());
    EXPECT_TRUE(waitUntil([&] { return stoppedPublished; })) << "the views hear of the stopped tunnel";
    EXPECT_FALSE(m.serverRunning());
}

// Three accounts start with the same data: a ten-day-old text, a fresh image message and two image
// files. With retention 0 both messages and both files go. With 7 days the old text and the file
// that no message shows go. The third has a database that cannot name its shown files, so its
// files must stay.
TEST_F(AppModelServiceTest, StartPrunesEachAccountByItsRetentionAndSweepsOnlyWithTheSetOfShownFiles)
{
    // Retention 0 keeps no message.
    const auto kept = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    const auto pruned = uniqueAccount(QStringLiteral("乙店"), 1);
    const auto unreadable = uniqueAccount(QStringLiteral("丙店"), 2);
    writeRegistry({kept, pruned, unreadable});
    writeServiceSettings();
    // Only the first account has credentials, so the service starts for one account. The other two
    // show that pruning does not depend on an account being served.
    editSettings(kept, [](AppSettings &s) { s.conversationRetentionDays = 0; });
    editSettings(pruned, [](AppSettings &s) { s.conversationRetentionDays = 7; });
    editSettings(unreadable, [](AppSettings &s) { s.conversationRetentionDays = 7; });

    const QString customer = QStringLiteral("U0123456789abcdef0123456789abcdef");
    const QDateTime tenDaysAgo = QDateTime::currentDateTimeUtc().addDays(-10);
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const LineAccount &acc : {kept, pruned, unreadable}) {
        const QString database = AppPaths::accountDirectory(acc.id) + QStringLiteral("/ostrel.sqlite");
        {
            // The store takes a clock as its second argument; a fixed one dates this message ten
            // days back. The inner scope closes this store before the database is opened again
            // with the real time, so the next message is dated now.
            auto old = KnowledgeStore::open(database, [tenDaysAgo] { return tenDaysAgo; });
            ASSERT_TRUE(old.hasValue());
            ASSERT_TRUE((*old)->appendMessage(customer, QStringLiteral("user"), QStringLiteral("十天前"), QString()).hasValue());
        }
        auto store = KnowledgeStore::open(database);
        ASSERT_TRUE(store.hasValue());
        ASSERT_TRUE((*store)->appendMessage(customer, QStringLiteral("user"), QStringLiteral("〔圖片〕"),
                                             QStringLiteral("image:shown.jpg"))
                        .hasValue());
        // Both files are past the sweep's grace period; only one is still shown.
        for (const QString &name : {QStringLiteral("shown.jpg"), QStringLiteral("stray.jpg")}) {
            const QString file = AppPaths::accountDirectory(acc.id) + QStringLiteral("/inbound/") + name;
            writeFile(file, "jpeg");
            // QFile can change a file's time only while the file is open. Without the older time
            // both files would count as new, and the sweep would leave the stray one in place as
            // well.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
        }
        if (acc.id == unreadable.id) {
            // The stored messages can no longer say which files they show.
            const auto broken = (*store)->dbQueue().write([](SqlConnection &db) {
                db.execute(QStringLiteral("ALTER TABLE conversation_message RENAME COLUMN source TO origin"));
            });
            ASSERT_TRUE(broken.hasValue());
            ASSERT_FALSE((*store)->referencedImageFiles().has_value());
        }
    }

    const auto before = logSnapshot();
    AppModel &m = start(options());
    // The message names one account, the only one with credentials. It marks the end of the start,
    // not of the pruning, so settled() has to follow before messages and files are read.
    ASSERT_TRUE(waitUntil([&] {
        return messagesSince(before, QStringLiteral("app")).contains(QStringLiteral("服務已啟動（1 個帳號）"));
    }, 15000));
    // The prune runs on a worker, and the conversations are read again after it.
    ASSERT_TRUE(TestSupport::settled(m));

    const auto texts = [&](const LineAccount &acc) {
        QStringList out;
        for (const auto &message : m.runtime(acc.id)->store()->recentConversations(50).valueOr({}))
            out << message.text;
        return out;
    };
    // Sorted by name so that the result can be compared with a fixed list; "shown.jpg" comes
    // before "stray.jpg".
    const auto files = [&](const LineAccount &acc) {
        QStringList names = QDir(m.runtime(acc.id)->inboundDirectory()).entryList(QDir::Files);
        names.sort();
        return names;
    };
    const QStringList both{QStringLiteral("shown.jpg"), QStringLiteral("stray.jpg")};
    EXPECT_TRUE(texts(kept).isEmpty()) << "retention 0 keeps no message";
    EXPECT_TRUE(files(kept).isEmpty()) << "and so shows no file";
    EXPECT_EQ(texts(pruned), QStringList{QStringLiteral("〔圖片〕")}) << "also without credentials";
    EXPECT_EQ(files(pruned), QStringList{QStringLiteral("shown.jpg")});
    EXPECT_EQ(files(unreadable), both) << "no sweep without the set of files still shown";
}

// Two things follow from a tunnel address that can differ: the count of address changes goes up
// only when the address is new, but registration and LINE's test run again for each new tunnel
// process.
TEST_F(AppModelServiceTest, TheSameAddressAgainRecordsNoChangeButIsRegisteredAgain)
{
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    const auto b = configuredAccount(QStringLiteral("乙店"), 1, QStringLiteral("secret-b"), QStringLiteral("token-b"));
    writeRegistry({a, b});
    writeServiceSettings();

    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().isRunning() && allSynced(m); }, 15000));
    for (const auto &acc : {a, b}) {
        EXPECT_EQ(m.runtime(acc.id)->stats().urlChanges, 1) << "a first address is a change";
        EXPECT_EQ(m.runtime(acc.id)->lastSyncedURL(), QUrl(QStringLiteral("https://") + tunnelHost));
    }
    ASSERT_EQ(putEndpoints().size(), 2);

    // A new tool process that reports the same address.
    const QString reason = QStringLiteral("測試重啟");
    EXPECT_TRUE(TestSupport::runCoro(m.tunnel()->restart(reason), 15000));
    // Running and synced can both still be true from the first launch. The second launch and the
    // PUT count pin the wait to the new round: two accounts times two launches make 4.
    ASSERT_TRUE(waitUntil([&] {
        return standIn.launches() == 2 && m.tunnelState().isRunning() && putEndpoints().size() == 4 && allSynced(m);
    }, 15000));
    for (const auto &acc : {a, b}) {
        // The count is kept in the runtime and in the day's statistics in the database; both must
        // stay at 1.
        EXPECT_EQ(m.runtime(acc.id)->stats().urlChanges, 1);
        EXPECT_EQ(m.runtime(acc.id)->store()->todayStats()->urlChanges, 1);
    }
    // One test request per registration, so two launches give two for each token.
    EXPECT_EQ(requestsWithToken("POST", QStringLiteral("/v2/bot/channel/webhook/test"), QStringLiteral("token-a")).size(), 2);
    EXPECT_EQ(requestsWithToken("POST", QStringLiteral("/v2/bot/channel/webhook/test"), QStringLiteral("token-b")).size(), 2);
}

// Takes the tunnel through stopped, starting and restarting while the service stays on. Each of
// them must remove the public address from the health checker, and none may notify, push or
// register.
TEST_F(AppModelServiceTest, StatesOtherThanRunningClearTheHealthAddressAndRaiseNothing)
{
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    writeRegistry({a});
    writeServiceSettings();
    editSettings(a, [](AppSettings &s) { s.handoffNotifyUserIds = owner; });
    // The second launch stays silent for long, and a relaunch after an exit waits long.
    standIn.plan({QStringLiteral("url host=") + tunnelHost, QStringLiteral("silent")});
    AppModelOptions o = options();
    o.tunnel.timings.hostnameWait = std::chrono::milliseconds(60000);
    o.tunnel.timings.backoffScale = 1000;

    AppModel &m = start(o);
    // The registration and the health check after it are over.
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().isRunning() && allSynced(m) && m.lastHealth(); }, 15000));
    const QUrl base(QStringLiteral("https://") + tunnelHost);
    ASSERT_NE(m.health(), nullptr);
    EXPECT_EQ(m.health()->publicURL().value_or(QUrl()).toString(), base.toString());
    const auto before = logSnapshot();
    line.clearRequests();

    // stopped
    EXPECT_TRUE(TestSupport::runCoro(m.tunnel()->stop(), 15000));
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState() == TunnelState::stopped(); }));
    EXPECT_EQ(m.health()->publicURL(), std::nullopt);

    // starting (the silent launch)
    m.health()->setPublicURL(base);
    // The task is held in a local and not awaited: the states are looked at while the silent
    // launch is still going on.
    auto launching = m.tunnel()->start();
    // The pid must be known before the signal is sent. On POSIX systems kill() with pid 0 signals
    // the caller's whole process group, which would hit the test run itself.
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState() == TunnelState::starting() && standIn.pid(2) > 0; }));
    EXPECT_EQ(m.health()->publicURL(), std::nullopt);

    // restarting (the tool exited; the relaunch is far off)
    m.health()->setPublicURL(base);
    ASSERT_EQ(::kill(pid_t(standIn.pid(2)), SIGUSR1), 0);
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().kind() == TunnelState::Kind::Restarting; }));
    EXPECT_EQ(m.health()->publicURL(), std::nullopt);

    EXPECT_TRUE(m.isServiceRunning());
    EXPECT_TRUE(messagesSince(before, QStringLiteral("notify")).isEmpty());
    EXPECT_TRUE(line.requestsTo("POST", pushPath).isEmpty()) << "no owner alert";
    EXPECT_TRUE(line.requestsTo("PUT", endpointPath).isEmpty()) << "no registration";
}

// The overview's check and the status card's restart: each acts on the running
// service's own checker and supervisor, and does nothing once the service is gone.
TEST_F(AppModelServiceTest, TheManualCheckAndRestartUseTheRunningService)
{
    // First with the service on, where both calls do real work, then after a stop, where both must
    // still finish but change nothing.
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    writeRegistry({a});
    writeServiceSettings();
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().isRunning() && allSynced(m) && m.lastHealth(); }, 15000));
    // Kept so that the manual check can be told from the one made at the start; a later date can
    // only come from a new result.
    const QDateTime first = m.lastHealth()->date;

    EXPECT_TRUE(TestSupport::runCoro(m.checkHealthNow(QStringLiteral("手動")), 40000));
    ASSERT_TRUE(m.lastHealth());
    EXPECT_GT(m.lastHealth()->date, first) << "a new check's result";
    EXPECT_EQ(m.lastHealth(), m.health()->lastResult());

    const auto before = logSnapshot();
    EXPECT_TRUE(TestSupport::runCoro(m.restartTunnel(QStringLiteral("使用者手動重啟")), 15000));
    // The launch count shows that a new process was started; "running" alone could still describe
    // the old one.
    ASSERT_TRUE(waitUntil([&] { return standIn.launches() == 2 && m.tunnelState().isRunning(); }, 15000));
    EXPECT_FALSE(messagesSince(before, QStringLiteral("tunnel")).filter(QStringLiteral("使用者手動重啟")).isEmpty());

    EXPECT_TRUE(TestSupport::runCoro(m.stopService(), 15000));
    // The model keeps the last health result after a stop, although the checker itself is gone.
    // The two calls below must leave it as it is and the launch count at 2.
    const auto lastResult = m.lastHealth();
    EXPECT_TRUE(TestSupport::runCoro(m.checkHealthNow(QStringLiteral("手動"))));
    EXPECT_TRUE(TestSupport::runCoro(m.restartTunnel(QStringLiteral("使用者手動重啟"))));
    EXPECT_EQ(m.lastHealth(), lastResult);
    EXPECT_EQ(standIn.launches(), 2);
}

// The local server's own answer decides whether reaching the failure threshold
// restarts the tunnel.
class AppModelHealthTest : public AppModelServiceTest, public ::testing::WithParamInterface<bool>
{
};

// Three failed checks in a row reach the threshold. If the local server answers, the fault is
// taken to lie with the tunnel, which is restarted; if it does not, a new tunnel would not help,
// so only an error is logged.
TEST_P(AppModelHealthTest, ThresholdRestartsTheTunnelOnlyWhileTheLocalServerAnswers)
{
    const bool localServerAnswers = GetParam();
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    writeRegistry({a});
    writeServiceSettings();

    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState().isRunning() && allSynced(m) && m.lastHealth(); }, 15000));
    // The reference holds for the whole test because the service is not stopped here. The
    // threshold is checked first since the loop below and the expected log texts both count on 3.
    HealthChecker &health = *m.health();
    EXPECT_EQ(health.failureThreshold(), 3);
    // The public address is the stand-in's, which nothing serves: every probe fails.
    health.setWarmupSeconds(0);
    if (!localServerAnswers) {
        // Stops just the HTTP server; the tunnel and the health checker go on. value_or(true)
        // turns a probe that does not finish in time into a failed precondition, not into proof
        // that the server is gone.
        m.server()->stop();
        ASSERT_FALSE(TestSupport::runCoro(WebhookServer::probeLocal(quint16(port))).value_or(true));
    }
    const auto before = logSnapshot();
    const QString trigger = QStringLiteral("測試");
    // An unfinished check counts as true here and so fails the test. The third round reaches the
    // threshold, and the launch count is read right after it without a wait, so checkNow has to
    // return only once the restart it causes has launched the new process.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(TestSupport::runCoro(health.checkNow(trigger), 40000).value_or(true));

    const QStringList healthErrors = messagesSince(before, QStringLiteral("health"))
                                         .filter(QStringLiteral("本機 HTTP 服務沒有回應，不重啟通道（健康檢查連續 3 次失敗："));
    const QStringList restarts =
        messagesSince(before, QStringLiteral("tunnel")).filter(QStringLiteral("重新啟動 cloudflared：健康檢查連續 3 次失敗："));
    if (localServerAnswers) {
        EXPECT_EQ(standIn.launches(), 2);
        EXPECT_EQ(restarts.size(), 1);
        EXPECT_TRUE(healthErrors.isEmpty());
    } else {
        EXPECT_EQ(standIn.launches(), 1) << "the tunnel is left alone";
        EXPECT_TRUE(restarts.isEmpty());
        EXPECT_EQ(healthErrors.size(), 1);
        EXPECT_TRUE(m.tunnelState().isRunning());
        EXPECT_TRUE(TunnelTest::isAlive(standIn.pid(1)));
    }
}

INSTANTIATE_TEST_SUITE_P(LocalServer, AppModelHealthTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // gtest appends this to the test's name, so it must be unique within
                             // the suite and made of letters, digits or underscores.
                             return info.param ? "Answers" : "Gone";
                         });

struct FailureCase
{
    // Used as the suffix of the test's name, so gtest's rules for names apply: unique, with no
    // spaces or hyphens.
    const char *name;
    // Written to the account's alert settings. The two failures come shortly after each other, so
    // with 60 the second one falls within the cooldown and 1 push goes out; with 0 both go out.
    int cooldownMinutes;
    int downAlerts; // tunnelDown pushes that go out for the two failures
};

class AppModelTunnelFailureTest : public AppModelServiceTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Two launches without an address, then one with. The cooldown holds back pushes to the owner but
// not the local notifications, of which there are 2 in both cases, and it does not hold back the
// recovery message.
TEST_P(AppModelTunnelFailureTest, TwoFailuresThenRunningNotifyTwiceAndRecoverOnce)
{
    const FailureCase &c = GetParam();
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    writeRegistry({a});
    writeServiceSettings();
    editSettings(a, [&](AppSettings &s) {
        s.handoffNotifyUserIds = owner;
        s.alerts.cooldownMinutes = c.cooldownMinutes;
    });
    standIn.plan({QStringLiteral("silent"), QStringLiteral("silent"), QStringLiteral("url host=") + tunnelHost});
    AppModelOptions o = options();
    // The two silent launches are given up after 300 ms each. The reported text names 60 seconds
    // all the same, so noAddress can be compared as a fixed string.
    o.tunnel.timings.hostnameWait = std::chrono::milliseconds(300);

    const auto before = logSnapshot();
    AppModel &m = start(o);
    // One push for the recovery comes on top of the alerts: 1 + 1 = 2 with the cooldown, 2 + 1 = 3
    // without it. Waiting for the exact number fails by time limit if a push is missing.
    ASSERT_TRUE(waitUntil([&] {
        return m.tunnelState().isRunning() && allSynced(m) && pushedTexts().size() == c.downAlerts + 1;
    }, 20000)) << pushedTexts().join(u'|').toStdString();
    EXPECT_EQ(standIn.launches(), 3);
    EXPECT_EQ(messagesSince(before, QStringLiteral("notify")).count(QStringLiteral("Tunnel 失敗：") + noAddress), 2);

    const QStringList texts = pushedTexts();
    const QString down = QStringLiteral("【連線中斷，LINE 訊息暫時不會自動回覆】\n怎麼做：1. 確認電腦有連上網路。2. 等 1 "
                                        "分鐘，Vorsk會自動重連。3. 超過 10 分鐘仍沒收到「連線已恢復」，打開Vorsk按「重啟 "
                                        "Tunnel」。（原因：")
                         + noAddress + QStringLiteral("）\n");
    const QString up = QStringLiteral("【連線已恢復】\nLINE 訊息可以正常接收了，不用做任何事。\n");
    // Only the beginning is compared, since the text goes on after it. The order matters too:
    // alerts first, the recovery last and once.
    for (int i = 0; i < c.downAlerts; ++i)
        EXPECT_TRUE(texts[i].startsWith(down)) << texts[i].toStdString();
    EXPECT_TRUE(texts.last().startsWith(up)) << texts.last().toStdString();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(up); }), 1);
}

INSTANTIATE_TEST_SUITE_P(Cooldown, AppModelTunnelFailureTest,
                         ::testing::Values(FailureCase{"SecondAlertHeldBack", 60, 1}, FailureCase{"NoCooldown", 0, 2}),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A state of the old tunnel is still being handled when the service is stopped and started again.
// When that handler resumes, it must not register the old address, count a change or touch the new
// health checker.
TEST_F(AppModelServiceTest, AStopAndStartWhileAStateIsHandledFollowOnlyTheNewTunnel)
{
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, QStringLiteral("secret-a"), QStringLiteral("token-a"));
    writeRegistry({a});
    writeServiceSettings();
    editSettings(a, [](AppSettings &s) { s.handoffNotifyUserIds = owner; });
    const QString oldHost = QStringLiteral("old-tunnel-1");
    const QString newHost = QStringLiteral("new-tunnel-2");
    // The first launch has to fail, as a recovery alert goes out only after a failure. The second
    // launch gives the old address, and the third, made by the new start, gives the new one.
    standIn.plan({QStringLiteral("silent"), QStringLiteral("url host=") + oldHost, QStringLiteral("url host=") + newHost});
    // Owner alerts are slow to go out: the recovery alert of the old tunnel is
    // still on its way when the service is stopped and started again.
    line.on("POST", pushPath, StandInAnswer::json(200, {}).after(3000));
    AppModelOptions o = options();
    o.tunnel.timings.hostnameWait = std::chrono::milliseconds(300);

    const auto before = logSnapshot();
    AppModel &m = start(o);
    // The second push has reached LINE, but its answer is held for 3000 ms. That is the moment in
    // which the old handler is waiting and the stop and start are made.
    ASSERT_TRUE(waitUntil([&] { return line.requestsTo("POST", pushPath).size() == 2; }, 20000))
        << "the failure's alert, then the recovery's";
    ASSERT_TRUE(m.tunnelState().isRunning());
    EXPECT_TRUE(TestSupport::runCoro(m.stopService(), 15000));
    EXPECT_TRUE(TestSupport::runCoro(m.startService(), 15000));

    const QUrl newBase(QStringLiteral("https://") + newHost + QStringLiteral(".trycloudflare.com"));
    ASSERT_TRUE(waitUntil([&] { return m.tunnelState() == TunnelState::running(newBase) && allSynced(m); }, 15000))
        << m.tunnelState().label().toStdString();
    // The log line shows that the old alert has had its answer, so the old handler has gone on.
    // Checking earlier could pass simply because it was still waiting.
    ASSERT_TRUE(waitUntil([&] {
        return messagesSince(before, QStringLiteral("alert")).contains(QStringLiteral("已推播異常通知「連線已恢復」給 1 位"));
    }, 10000));
    // The old tunnel's address went nowhere once its alert was through.
    AccountRuntime &rt = *m.runtime(a.id);
    EXPECT_EQ(m.health()->publicURL().value_or(QUrl()).toString(), newBase.toString());
    EXPECT_TRUE(rt.lineSync().is(LineSyncState::Kind::Synced));
    EXPECT_EQ(rt.lastSyncedURL().value_or(QUrl()).toString(), newBase.toString());
    EXPECT_EQ(rt.stats().urlChanges, 1);
    // The old address is missing altogether: it would have been registered only after the alert,
    // and by then its tunnel was no longer the current one. The single address change is therefore
    // the new tunnel's.
    EXPECT_EQ(putEndpoints(), QStringList{newBase.toString() + QStringLiteral("/webhook/") + a.id});
    EXPECT_EQ(line.requestsTo("POST", pushPath).size(), 2) << "the new tunnel raises no second recovery";
}

// A new channel secret typed while another is stored waits for LINE's word: the
// registration's test request, which LINE signs with the channel's real
// secret, comes through the real webhook server while LINE's answer to the
// test is held. Only a secret that request verified replaces the stored one.
struct SecretCase
{
    const char *name;
    const char *linesSecret; // "new", "old" or "other": what LINE signs with
    int testStatus;          // what our server answered LINE's test request
};

class PendingSecretTest : public AppModelServiceTest, public ::testing::WithParamInterface<SecretCase>
{
protected:
    // Reads the keyring itself and not a value held by the model, so the checks show what would
    // survive a restart. A missing entry gives an empty string, which matches none of the secrets
    // used here.
    static QString storedSecret(const AccountRuntime &rt)
    {
        return rt.keychain().get(KeychainStore::Key::ChannelSecret).value_or(QString());
    }
};

TEST_P(PendingSecretTest, ANewSecretReplacesTheStoredOneOnlyWhenLinesSignedRequestVerifiesIt)
{
    const SecretCase &c = GetParam();
    const QString oldSecret = QStringLiteral("0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a");
    const QString newSecret = QStringLiteral("1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b1b");
    const QString otherSecret = QStringLiteral("2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c");
    const auto a = configuredAccount(QStringLiteral("甲店"), 0, oldSecret, QStringLiteral("token-a"));
    writeRegistry({a});
    writeServiceSettings();
    AppModel &m = start(options());
    ASSERT_TRUE(waitUntil([&] { return allSynced(m); }, 15000)) << m.runtime(a.id)->lineSync().label().toStdString();
    AccountRuntime &rt = *m.runtime(a.id);
    // Chooses the secret that plays the channel's real one. "old" stands for a mistyped new
    // secret: LINE still signs with the stored one.
    const QString lines = QLatin1String(c.linesSecret) == QLatin1String("new")   ? newSecret
                          : QLatin1String(c.linesSecret) == QLatin1String("old") ? oldSecret
                                                                                  : otherSecret;
    const bool passes = c.testStatus == 200;
    QJsonObject result{{QStringLiteral("success"), passes}, {QStringLiteral("statusCode"), c.testStatus}};
    if (!passes) {
        result.insert(QStringLiteral("reason"), QStringLiteral("ERROR_STATUS_CODE"));
        result.insert(QStringLiteral("detail"), QStringLiteral("401 Unauthorized"));
    }
    // Set only after the first registration has gone through, so that one is answered normally and
    // just the test request of the save is held.
    line.on("POST", QStringLiteral("/v2/bot/channel/webhook/test"), StandInAnswer::json(200, result).heldBack());
    line.clearRequests();

    // Not awaited yet: the save cannot finish before the held answer is released, so waiting for
    // it here would run into the time limit.
    auto saving = m.saveAndVerify(&rt, newSecret, QString());
    ASSERT_TRUE(waitUntil([&] { return line.heldCount() == 1; }, 15000)) << "LINE was asked to test the endpoint";
    // While the new secret waits, the stored one stays in force.
    EXPECT_EQ(storedSecret(rt), oldSecret);
    const QByteArray verification = R"({"destination":"U00000000000000000000000000000bot","events":[]})";
    // While a new secret is pending, the server accepts a signature made with either the stored or
    // the new one, so both give 200 and a third secret gives 401. The empty event list means there
    // is no message to answer.
    EXPECT_EQ(postSigned("/webhook/" + a.id.toLatin1(), verification, lines), c.testStatus);
    line.releaseHeld();
    // Two layers: the outer value is missing if the save did not finish in time, the inner one is
    // empty on success and otherwise holds the text for the user.
    const auto message = TestSupport::runCoro(std::move(saving), 15000);
    ASSERT_TRUE(message);

    if (QLatin1String(c.linesSecret) == QLatin1String("new")) {
        EXPECT_EQ(*message, std::nullopt);
        EXPECT_EQ(storedSecret(rt), newSecret) << "LINE's word stored it";
        EXPECT_EQ(postSigned("/webhook/" + a.id.toLatin1(), verification, newSecret), 200);
        EXPECT_EQ(postSigned("/webhook/" + a.id.toLatin1(), verification, oldSecret), 401) << "the old one is gone";
    } else {
        ASSERT_TRUE(message->has_value());
        // A passed test is not enough. With the old secret LINE reports success, yet the signature
        // did not prove the new secret, so it is refused with its own text. Only the 401 case also
        // marks the sync state as rejected.
        EXPECT_EQ(**message, passes ? OstrelApp::ChannelSecret::replacedByWrongText : OstrelApp::ChannelSecret::rejectedText);
        EXPECT_EQ(storedSecret(rt), oldSecret) << "the working secret stays";
        EXPECT_EQ(postSigned("/webhook/" + a.id.toLatin1(), verification, newSecret), 401) << "the candidate is dropped";
        EXPECT_EQ(rt.lineSync().isSecretRejected(), !passes);
    }
    // Holds for all three cases: once the save is over no candidate is left, so the server again
    // checks against the stored secret alone.
    EXPECT_EQ(m.routes().pendingSecret(a.id)->value(), std::nullopt);
}

// The three rows cover a signature that fits the new secret, the stored one, or neither. The
// status is 200 for the first two because each fits one of the secrets accepted during the save.
INSTANTIATE_TEST_SUITE_P(Cases, PendingSecretTest,
                         ::testing::Values(SecretCase{"reissuedByLine", "new", 200}, SecretCase{"mistyped", "old", 200},
                                           SecretCase{"neither", "other", 401}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
