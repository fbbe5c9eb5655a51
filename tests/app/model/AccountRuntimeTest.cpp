// One account's runtime on its real files: the account folder with its settings
// file and database in a throw-away home, the real keyring of the test run, and
// the in-memory runtimes of screenshot mode.
#include "app/model/AccountPalette.h"
#include "app/model/Settled.h"
#include "app/model/AccountRuntime.h"

#include "core/foundation/AppPaths.h"
#include "core/platform/KeychainStore.h"
#include "core/server/ForwardReceipt.h"
#include "core/store/KnowledgeStore.h"
#include "core/store/SqlConnection.h"
#include "core/util/Ids.h"
#include "core/util/Instant.h"

#include "Coro.h"
#include "OutsideAddress.h"
#include "TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>

#include <algorithm>
#include <memory>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using TestSupport::outsideAddress;
using OstrelApp::LineSyncState;
namespace AccountPalette = OstrelApp::AccountPalette;

namespace {

class AccountRuntimeTest : public TestSupport::TempHome
{
protected:
    void TearDown() override
    {
        for (const LineAccount &a : m_accounts) {
            const KeychainStore keychain(AppPaths::bundleIdentifier, a.keychainPrefix());
            for (const auto key : KeychainStore::allKeys())
                keychain.deleteKey(key);
        }
        TempHome::TearDown();
    }

    // An account with an identifier of its own (its keyring prefix): test
    // programs run side by side share the keyring.
    LineAccount newAccount(const QString &name = QStringLiteral("小店"))
    {
        LineAccount a{Ids::shortId(), name, 0, Instant::fromReferenceSeconds(700000000)};
        m_accounts.append(a);
        return a;
    }

    static std::unique_ptr<AccountRuntime> open(const LineAccount &a, bool inMemory = false)
    {
        auto created = AccountRuntime::create(a, inMemory);
        EXPECT_TRUE(created.hasValue()) << (created ? std::string() : created.error().message.toStdString());
        return created ? std::move(*created) : nullptr;
    }

    // The account's database, opened apart from any runtime, with a clock of the test's.
    std::shared_ptr<KnowledgeStore> database(const LineAccount &a, KnowledgeStore::Clock clock = {})
    {
        auto opened = KnowledgeStore::open(AppPaths::accountDirectory(a.id) + u"/ostrel.sqlite", std::move(clock));
        EXPECT_TRUE(opened.hasValue());
        return opened ? *opened : nullptr;
    }

    static bool keyringAvailable() { return KeychainStore::checkAvailable().hasValue(); }

    QList<LineAccount> m_accounts;
};

TEST_F(AccountRuntimeTest, ANewRuntimeOpensTheAccountsFilesAndMirrorsItsDatabase)
{
    const LineAccount a = newAccount();
    const QString folder = AppPaths::accountDirectory(a.id);
    {
        SettingsStore settings(folder + u"/settings.json");
        ASSERT_TRUE(settings.update([](AppSettings &s) { s.shop.name = QStringLiteral("山下咖啡"); }).hasValue());
        const auto db = database(a);
        ASSERT_TRUE(db);
        FAQItem faq;
        faq.question = QStringLiteral("營業時間");
        faq.answer = QStringLiteral("每天 10:00 到 20:00");
        faq.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(db->saveFAQ(faq).hasValue());
        KnowledgeDocument document;
        document.title = QStringLiteral("停車");
        document.content = QStringLiteral("門口有兩個車位。");
        document.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(db->saveDocument(document).hasValue());
        const QString customer = QStringLiteral("U00000000000000000000000000c0ffee");
        ASSERT_TRUE(db->appendMessage(customer, QStringLiteral("user"), QStringLiteral("請問有停車位嗎"), QString()));
        ASSERT_TRUE(db->saveProfile(customer, QStringLiteral("王小明"), std::nullopt).hasValue());
        ASSERT_TRUE(db->addHandoffRequest(customer, QStringLiteral("命中轉人工關鍵字"), QStringLiteral("找專人")));
        db->recordGap(customer, QStringLiteral("可以帶狗嗎"), QStringLiteral("沒有答案"));
        Booking booking;
        booking.userId = customer;
        booking.date = QStringLiteral("2031-05-01");
        booking.status = QStringLiteral("pending");
        booking.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(db->saveBooking(booking).hasValue());
        QuoteRequest quote;
        quote.userId = customer;
        quote.entries = {Booking::Entry{QStringLiteral("需求"), QStringLiteral("尾牙")}};
        quote.status = QuoteRequest::Status::Pending;
        quote.createdAt = quote.updatedAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(db->saveQuote(quote, false).hasValue());
        CustomerNote note = CustomerNote::empty(customer, QDateTime::currentDateTimeUtc());
        note.tags = {QStringLiteral("常客")};
        db->saveCustomerNote(note);
        db->increment(QStringLiteral("received"), 3, Instant::now());
    }

    const auto rt = open(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(TestSupport::settled(*rt));
    EXPECT_EQ(rt->id(), a.id);
    EXPECT_EQ(rt->dataDirectory(), folder);
    EXPECT_EQ(rt->keychain().service(), AppPaths::bundleIdentifier);
    EXPECT_EQ(rt->keychain().prefix(), a.keychainPrefix());
    EXPECT_FALSE(rt->isInMemory());
    EXPECT_EQ(rt->settings().shop.name, QStringLiteral("山下咖啡"));
    EXPECT_EQ(rt->savedSettings(), rt->settings());

    // What the pages show comes from the database at once.
    EXPECT_EQ(rt->faqs().size(), 1);
    EXPECT_EQ(rt->documents().size(), 1);
    EXPECT_EQ(rt->conversations().size(), 1);
    EXPECT_EQ(rt->displayNames().value(QStringLiteral("U00000000000000000000000000c0ffee")), QStringLiteral("王小明"));
    EXPECT_EQ(rt->handoffRequests().size(), 1);
    EXPECT_EQ(rt->gaps().size(), 1);
    EXPECT_EQ(rt->bookings().size(), 1);
    EXPECT_EQ(rt->quotes().size(), 1);
    EXPECT_EQ(rt->customerNotes().size(), 1);
    EXPECT_EQ(rt->stats().received, 3);

    // Nothing of the service or of LINE yet.
    EXPECT_FALSE(rt->hasProcessor());
    EXPECT_FALSE(rt->credentialsLoaded());
    EXPECT_FALSE(rt->hasSecret());
    EXPECT_FALSE(rt->hasToken());
    EXPECT_EQ(rt->lineSync(), LineSyncState::notConfigured());
    EXPECT_FALSE(rt->lastSyncedURL());
    EXPECT_FALSE(rt->botInfo());
    EXPECT_FALSE(rt->quota());
    EXPECT_TRUE(rt->recentRecords().isEmpty());
    EXPECT_TRUE(rt->replyWindows().isEmpty());
    EXPECT_TRUE(rt->activeBookingUsers().isEmpty());
    EXPECT_TRUE(rt->activeQuoteUsers().isEmpty());
    EXPECT_EQ(rt->lineDefaultMenu(), AccountRuntime::LineDefaultMenu::unknown());
    EXPECT_TRUE(rt->insightsDay().isEmpty());
    EXPECT_FALSE(rt->followerStats());
    EXPECT_TRUE(rt->broadcastProgress().isEmpty());
    EXPECT_TRUE(rt->activeBroadcastIds().isEmpty());
    EXPECT_FALSE(rt->tokenProvider()()) << "no token stored for the account";
}

// The customer list is read on a worker thread and lands on the GUI thread a
// moment later; a reload brings the newest state.
TEST_F(AccountRuntimeTest, TheCustomerListArrivesFromAWorkerAndFollowsReloads)
{
    const LineAccount a = newAccount();
    const QString first = QStringLiteral("U000000000000000000000000000000a1");
    const QString second = QStringLiteral("U000000000000000000000000000000b2");
    {
        const auto db = database(a);
        ASSERT_TRUE(db);
        db->touchCustomer(first, QDateTime::currentDateTimeUtc(), std::nullopt);
        ASSERT_TRUE(db->saveProfile(first, QStringLiteral("王小明"), std::nullopt).hasValue());
    }
    const auto rt = open(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(TestSupport::settled(*rt));
    QList<AccountRuntime::Aspects> announced;
    QObject::connect(rt.get(), &AccountRuntime::changed, rt.get(),
                     [&](AccountRuntime::Aspects aspects) { announced.append(aspects); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rt->customers().size() == 1; }));
    EXPECT_EQ(rt->customers(), rt->store()->customerSummaries());
    EXPECT_EQ(rt->customers().first().displayName, QStringLiteral("王小明"));

    rt->store()->touchCustomer(second, QDateTime::currentDateTimeUtc(), std::nullopt);
    rt->reloadBroadcasts();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rt->customers().size() == 2; }));
    EXPECT_EQ(rt->customers(), rt->store()->customerSummaries());
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::any_of(announced.begin(), announced.end(),
                           [](AccountRuntime::Aspects aspects) { return aspects.testFlag(AccountRuntime::Aspect::Customers); });
    }));
}

TEST_F(AccountRuntimeTest, CredentialFlagsMoveTheSyncStateAndAreWrittenBackOnce)
{
    if (!keyringAvailable())
        GTEST_SKIP() << "needs the keyring that scripts/test provides";
    const LineAccount a = newAccount();
    const auto rt = open(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(TestSupport::settled(*rt));
    const KeychainStore keychain(AppPaths::bundleIdentifier, a.keychainPrefix());
    EXPECT_EQ(rt->lineSync(), LineSyncState::notConfigured());

    // A secret alone: known, not configured; the first values read are written back.
    rt->applyCredentialFlags(QStringLiteral("secret-1"), QString());
    EXPECT_TRUE(rt->credentialsLoaded());
    EXPECT_TRUE(rt->hasSecret());
    EXPECT_FALSE(rt->hasToken());
    EXPECT_EQ(rt->lineSync(), LineSyncState::notConfigured());
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelSecret), QStringLiteral("secret-1"));

    // Both: idle. Nothing more is written back in this run.
    rt->applyCredentialFlags(QStringLiteral("2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b"), QStringLiteral("token-2"));
    EXPECT_TRUE(rt->hasCredentials());
    EXPECT_EQ(rt->lineSync(), LineSyncState::idle());
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelSecret), QStringLiteral("secret-1"));
    EXPECT_FALSE(keychain.get(KeychainStore::Key::ChannelAccessToken));

    // Both again while synced: the registration stands.
    const LineSyncState synced = LineSyncState::synced(QUrl(QStringLiteral("https://a.example/webhook/x")), false);
    rt->setLineSync(synced);
    rt->applyCredentialFlags(QStringLiteral("2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b"), QStringLiteral("token-2"));
    EXPECT_EQ(rt->lineSync(), synced);

    // Either one cleared: not configured.
    rt->applyCredentialFlags(QString(), QStringLiteral("token-2"));
    EXPECT_EQ(rt->lineSync(), LineSyncState::notConfigured());
    EXPECT_FALSE(rt->hasSecret());
    EXPECT_TRUE(rt->hasToken());
}

TEST_F(AccountRuntimeTest, NoCredentialsAtAllWriteNothingBackAndKeepTheWriteBackForLater)
{
    if (!keyringAvailable())
        GTEST_SKIP() << "needs the keyring that scripts/test provides";
    const LineAccount a = newAccount();
    const auto rt = open(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(TestSupport::settled(*rt));
    const KeychainStore keychain(AppPaths::bundleIdentifier, a.keychainPrefix());
    rt->applyCredentialFlags(QString(), QString());
    EXPECT_TRUE(rt->credentialsLoaded());
    EXPECT_EQ(rt->lineSync(), LineSyncState::notConfigured());
    // The write-back is still to come: the first values that arrive are stored.
    rt->applyCredentialFlags(QStringLiteral("secret-1"), QStringLiteral("token-1"));
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelSecret), QStringLiteral("secret-1"));
    EXPECT_EQ(keychain.get(KeychainStore::Key::ChannelAccessToken), QStringLiteral("token-1"));
    EXPECT_EQ(rt->tokenProvider()(), QStringLiteral("token-1")) << "the client reads the token from the keyring";
}

TEST_F(AccountRuntimeTest, TheMirrorsKeepTheNewest500Messages2000BookingsAnd1000Quotes)
{
    const LineAccount a = newAccount();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    qint64 tick = 0;
    const auto db = database(a, [&] { return start.addSecs(tick); });
    ASSERT_TRUE(db);
    const QString customer = QStringLiteral("U0000000000000000000000000000abcd");
    for (int i = 1; i <= 505; ++i) {
        tick = i;
        ASSERT_TRUE(db->appendMessage(customer, QStringLiteral("user"), QStringLiteral("訊息 %1").arg(i), QString()));
    }
    const QDate firstDay(2030, 1, 1);
    for (int i = 0; i < 2005; ++i) {
        Booking booking;
        booking.userId = customer;
        booking.date = firstDay.addDays(i).toString(QStringLiteral("yyyy-MM-dd"));
        booking.status = QStringLiteral("pending");
        booking.createdAt = start;
        ASSERT_TRUE(db->saveBooking(booking).hasValue());
    }
    for (int i = 0; i < 1005; ++i) {
        QuoteRequest quote;
        quote.userId = customer;
        quote.entries = {Booking::Entry{QStringLiteral("需求"), QStringLiteral("第 %1 張").arg(i)}};
        quote.status = QuoteRequest::Status::Pending;
        quote.createdAt = start;
        quote.updatedAt = start.addSecs(i);
        ASSERT_TRUE(db->saveQuote(quote, false).hasValue());
    }

    const auto rt = open(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(TestSupport::settled(*rt));
    ASSERT_EQ(rt->conversations().size(), 500);
    EXPECT_EQ(rt->conversations().first().text, QStringLiteral("訊息 6")) << "the newest 500, oldest first";
    EXPECT_EQ(rt->conversations().last().text, QStringLiteral("訊息 505"));
    ASSERT_EQ(rt->bookings().size(), 2000);
    EXPECT_EQ(rt->bookings().first().date, firstDay.addDays(2004).toString(QStringLiteral("yyyy-MM-dd")))
        << "the latest dates, latest first";
    EXPECT_EQ(rt->bookings().last().date, firstDay.addDays(5).toString(QStringLiteral("yyyy-MM-dd")));
    ASSERT_EQ(rt->quotes().size(), 1000);
    EXPECT_EQ(rt->quotes().first().entries.first().value, QStringLiteral("第 1004 張"))
        << "the most recently updated first";
    EXPECT_EQ(rt->quotes().last().entries.first().value, QStringLiteral("第 5 張"));

    // A reload keeps the bounds.
    tick = 1000;
    ASSERT_TRUE(db->appendMessage(customer, QStringLiteral("staff"), QStringLiteral("謝謝"), QString()));
    rt->reloadConversations();
    EXPECT_TRUE(TestSupport::settled(*rt));
    ASSERT_EQ(rt->conversations().size(), 500);
    EXPECT_EQ(rt->conversations().first().text, QStringLiteral("訊息 7"));
    EXPECT_EQ(rt->conversations().last().text, QStringLiteral("謝謝"));
}

TEST_F(AccountRuntimeTest, AFailedReadingKeepsTheMirrorInsteadOfEmptyingIt)
{
    const LineAccount a = newAccount();
    const QString customer = QStringLiteral("U0000000000000000000000000000abcd");
    const auto rt = open(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(TestSupport::settled(*rt));
    ASSERT_TRUE(rt->store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("在嗎"), QString()));
    ASSERT_TRUE(rt->store()->setHumanMode(customer, 30, QStringLiteral("店家手動切換")).hasValue());
    rt->reloadConversations();
    EXPECT_TRUE(TestSupport::settled(*rt));
    ASSERT_EQ(rt->humanModes().size(), 1);
    ASSERT_EQ(rt->conversations().size(), 1);

    // The human-mode table cannot be read (here: another connection took it away);
    // the rest of the reload still goes on.
    const auto other = database(a);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->appendMessage(customer, QStringLiteral("user"), QStringLiteral("還在嗎"), QString()));
    {
        auto raw = SqlConnection::open(AppPaths::accountDirectory(a.id) + u"/ostrel.sqlite");
        ASSERT_TRUE(raw.hasValue());
        (*raw)->execute(QStringLiteral("ALTER TABLE handoff RENAME TO handoff_away"));
    }
    rt->reloadConversations();
    EXPECT_TRUE(TestSupport::settled(*rt));
    ASSERT_EQ(rt->humanModes().size(), 1) << "still shown as taken over";
    EXPECT_EQ(rt->humanModes().first().first, customer);
    EXPECT_EQ(rt->conversations().size(), 2) << "the readings that work are applied";
}

TEST_F(AccountRuntimeTest, AFailedReadOfTodaysFiguresKeepsTheFiguresShown)
{
    const LineAccount a = newAccount();
    const auto rt = open(a);
    ASSERT_TRUE(rt);
    EXPECT_TRUE(TestSupport::settled(*rt));
    rt->store()->increment(QStringLiteral("received"), 3, QDateTime::currentDateTime());
    rt->reloadStats();
    EXPECT_TRUE(TestSupport::settled(*rt));
    ASSERT_EQ(rt->stats().received, 3);

    {
        auto raw = SqlConnection::open(AppPaths::accountDirectory(a.id) + u"/ostrel.sqlite");
        ASSERT_TRUE(raw.hasValue());
        (*raw)->execute(QStringLiteral("ALTER TABLE stat_event RENAME TO stat_event_away"));
    }
    rt->reloadStats();
    EXPECT_TRUE(TestSupport::settled(*rt));
    EXPECT_EQ(rt->stats().received, 3) << "the day's figures stay as last read, not zeros";
}

TEST_F(AccountRuntimeTest, TheForwardingHookStartsADeliveryOnlyForValidAddresses)
{
    const LineAccount a = newAccount();
    auto rt = open(a);
    ASSERT_TRUE(rt);
    // An address that refuses at once, so the one attempt ends quickly.
    const auto outside = outsideAddress();
    if (!outside)
        GTEST_SKIP() << "no address outside loopback to stand for another machine";
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(*outside, 0));
        closedPort = probe.serverPort();
    }
    const QString valid = QStringLiteral("https://%1:%2/hook").arg(outside->toString()).arg(closedPort);
    // The hook holds the forwarder: kept to the end of the program, so a delivery
    // still retrying never outlives its forwarder.
    static auto *kept = new std::vector<OstrelApp::WebhookRoutes::ForwardHook>;
    kept->push_back(rt->makeForwardHandler());
    const auto hook = kept->back();
    const QByteArray body = R"({"destination":"U0","events":[]})";

    // None configured, or none valid: no delivery starts.
    for (const QStringList &urls : {QStringList(), QStringList{QStringLiteral("http://shop.example/hook"),
                                                                 QStringLiteral("https://localhost/hook")}}) {
        ASSERT_TRUE(rt->settingsStore().update([&](AppSettings &s) { s.forward.urls = urls; }).hasValue());
        auto receipt = std::make_shared<ForwardReceipt>();
        hook(body, QStringLiteral("sig"), receipt);
        EXPECT_TRUE(receipt->settled()) << urls.join(u' ').toStdString();
    }

    // One invalid and one valid: exactly one delivery, and the hook returns at once.
    ASSERT_TRUE(rt->settingsStore()
                    .update([&](AppSettings &s) { s.forward.urls = {QStringLiteral("ftp://shop.example/x"), valid}; })
                    .hasValue());
    auto receipt = std::make_shared<ForwardReceipt>();
    hook(body, QStringLiteral("sig"), receipt);
    EXPECT_FALSE(receipt->settled()) << "a delivery started";
    receipt->markFinished();
    EXPECT_TRUE(receipt->settled()) << "and only one";

    // The settings are read at every call: with the addresses gone, nothing starts.
    ASSERT_TRUE(rt->settingsStore().update([](AppSettings &s) { s.forward.urls.clear(); }).hasValue());
    auto later = std::make_shared<ForwardReceipt>();
    hook(body, std::nullopt, later);
    EXPECT_TRUE(later->settled());
    // The delivery started above goes through its whole schedule of tries
    // (3 s, then 15 s) before the test ends: one still waiting for its next try
    // when the program ends would be left suspended for ever.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return receipt.use_count() == 1; }, 60000))
        << "the delivery let go of its receipt";
}

TEST_F(AccountRuntimeTest, AnInMemoryRuntimeHasNoTokenAndItsDatabaseGoesWithIt)
{
    const LineAccount a = newAccount();
    {
        const auto rt = open(a, true);
        ASSERT_TRUE(rt);
        EXPECT_TRUE(rt->isInMemory());
        EXPECT_EQ(rt->dataDirectory(), QDir::tempPath() + u"/vorsk-snapshot/" + a.id);
        EXPECT_EQ(rt->keychain().service(), AccountRuntime::snapshotKeychainService);
        EXPECT_EQ(rt->keychain().prefix(), a.id);
        EXPECT_FALSE(rt->tokenProvider()());
        FAQItem faq;
        faq.question = QStringLiteral("營業時間");
        faq.answer = QStringLiteral("全天");
        faq.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(rt->store()->saveFAQ(faq).hasValue());
        rt->reloadKnowledge();
        ASSERT_TRUE(TestSupport::settled(*rt));
        EXPECT_EQ(rt->faqs().size(), 1);
    }
    const auto again = open(a, true);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->faqs().isEmpty()) << "a new in-memory database";
    EXPECT_FALSE(QFileInfo::exists(AppPaths::accountsDirectory() + u'/' + a.id)) << "no account folder was made";
}

TEST_F(AccountRuntimeTest, TheRichMenuFolderIsMadeAtEveryAccess)
{
    const auto rt = open(newAccount());
    ASSERT_TRUE(rt);
    const QString folder = rt->richMenuDir();
    EXPECT_EQ(folder, rt->dataDirectory() + u"/richmenu");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(rt->richMenuDir(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << "private";
}

TEST_F(AccountRuntimeTest, BroadcastProgressAndTheDefaultMenuCompareByValue)
{
    using Menu = AccountRuntime::LineDefaultMenu;
    EXPECT_EQ(Menu::ours(QStringLiteral("d1")), Menu::ours(QStringLiteral("d1")));
    EXPECT_NE(Menu::ours(QStringLiteral("d1")), Menu::ours(QStringLiteral("d2")));
    EXPECT_NE(Menu::ours(QStringLiteral("d1")), Menu::foreign(QStringLiteral("d1")));
    EXPECT_NE(Menu::none(), Menu::unknown());

    const auto rt = open(newAccount());
    ASSERT_TRUE(rt);
    rt->setBroadcastProgress(QStringLiteral("b1"), AccountRuntime::BroadcastProgress{3, 10});
    EXPECT_EQ(rt->broadcastProgress().value(QStringLiteral("b1")), (AccountRuntime::BroadcastProgress{3, 10}));
    rt->setBroadcastProgress(QStringLiteral("b1"), std::nullopt);
    EXPECT_TRUE(rt->broadcastProgress().isEmpty());
}

TEST(AccountPaletteTest, AnyIndexWrapsIntoTheTenColours)
{
    const QList<QColor> &colors = AccountPalette::colors();
    ASSERT_EQ(colors.size(), 10);
    EXPECT_EQ(QSet<QRgb>({colors[0].rgb(), colors[1].rgb(), colors[2].rgb(), colors[3].rgb(), colors[4].rgb(),
                          colors[5].rgb(), colors[6].rgb(), colors[7].rgb(), colors[8].rgb(), colors[9].rgb()})
                  .size(),
              10);
    struct Case
    {
        int index;
        int position;
        int hueFrom; // the hue of the named colour, in degrees
        int hueTo;
    };
    // Blue, orange and mint, through indices in and out of the list.
    for (const Case &c : {Case{0, 0, 200, 220}, Case{10, 0, 200, 220}, Case{11, 1, 30, 40}, Case{-1, 9, 170, 185},
                          Case{-11, 9, 170, 185}, Case{9, 9, 170, 185}, Case{std::numeric_limits<int>::min(), 2, 185, 195}}) {
        EXPECT_EQ(AccountPalette::position(c.index), c.position) << c.index;
        const int hue = AccountPalette::color(c.index).hue();
        EXPECT_GE(hue, c.hueFrom) << c.index;
        EXPECT_LE(hue, c.hueTo) << c.index;
    }
}

} // namespace
