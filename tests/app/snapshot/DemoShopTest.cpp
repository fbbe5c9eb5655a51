// The demonstration shop, seeded into a model of screenshot mode: what each page
// finds, and that nothing is left unsaved or written outside the throw-away stores.

#include "app/model/AppModel.h"
#include "app/model/Settled.h"
#include "app/snapshot/DemoContent.h"
#include "app/snapshot/DemoShop.h"
#include "core/foundation/AppPaths.h"
#include "core/line/InboundMedia.h"
#include "core/platform/KeychainStore.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace OstrelApp;
using namespace OstrelApp::SnapshotRenderer;
using namespace Ostrel;

namespace {

// Each test gets its own freshly seeded model of screenshot mode, built in a temporary home, so no
// test sees what another did. The tests only read: they compare the runtimes, and in places the
// stores behind them, with the numbers the demonstration content should give. Those numbers are
// tied to the seed, so a change to the demo content has to be matched here. ASSERT stands where
// later lines index or dereference the checked value, EXPECT where the test can usefully go on.
class DemoShopTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        // The base comes first so that the temporary home is in place before the model is
        // constructed and seeded.
        TempHome::SetUp();
        // As screenshot mode does before anything else.
        KeychainStore::keepInProcessOnly();
        AppModelOptions options;
        // Set before construction because the options are handed to the model's constructor.
        options.snapshotMode = true;
        m_model = std::make_unique<AppModel>(options);
        seed(*m_model);
        // The runtimes publish what they read from their stores a moment later.
        ASSERT_TRUE(TestSupport::settled(*m_model));
    }
    void TearDown() override
    {
        // The model goes before the base tears down the home, so its destructor runs while the
        // home it was built in is still there.
        m_model.reset();
        TempHome::TearDown();
    }

    // The reference belongs to the model and must not outlive m_model.
    AccountRuntime &current() const { return m_model->current(); }

    // A pointer rather than a plain member, because a member would be constructed with the
    // fixture, before SetUp has run.
    std::unique_ptr<AppModel> m_model;
};

TEST_F(DemoShopTest, ThreeAccountsTheFirstCurrentTheThirdWebhookInactive)
{
    const auto &runtimes = m_model->runtimes();
    ASSERT_EQ(runtimes.size(), 3);
    EXPECT_EQ(m_model->currentId(), QStringLiteral("demo0001"));
    // The index serves as position, expected colour index and suffix of the bot's user id, so the
    // order of the accounts matters: the second must have colour 1 and "Ubot1".
    for (int p = 0; p < 3; ++p) {
        const AccountRuntime &rt = *runtimes[p];
        EXPECT_TRUE(rt.isInMemory());
        EXPECT_EQ(rt.account().colorIndex, p);
        EXPECT_TRUE(rt.hasCredentials());
        // The state must be Synced before the webhook flag and address below are read from it.
        ASSERT_TRUE(rt.lineSync().is(LineSyncState::Kind::Synced));
        // True for 0 and 1, false for 2; the index is printed on failure because the loop hides
        // which account it was.
        EXPECT_EQ(rt.lineSync().webhookActive(), p != 2) << p;
        EXPECT_EQ(rt.lineSync().url().toString(), demoTunnelAddress + QStringLiteral("/webhook/") + rt.accountId());
        ASSERT_TRUE(rt.botInfo().has_value());
        EXPECT_EQ(rt.botInfo()->userId, QStringLiteral("Ubot") + QString::number(p));
        EXPECT_EQ(rt.botInfo()->displayName, rt.account().name);
    }
    // The sister accounts hold one FAQ entry and one customer message each.
    for (int p = 1; p < 3; ++p) {
        EXPECT_EQ(runtimes[p]->faqs().size(), 1);
        ASSERT_EQ(runtimes[p]->conversations().size(), 1);
        // 33 characters is the shape of a LINE user id: "U" and 32 more.
        EXPECT_EQ(runtimes[p]->conversations().first().userId.size(), 33);
        EXPECT_TRUE(runtimes[p]->conversations().first().userId.startsWith(QStringLiteral("U9")));
    }
}

TEST_F(DemoShopTest, TheServiceShowsAsRunningWithNothingUnsaved)
{
    EXPECT_TRUE(m_model->isServiceRunning());
    EXPECT_TRUE(m_model->serverRunning());
    EXPECT_TRUE(m_model->tunnelState().isRunning());
    EXPECT_TRUE(m_model->modelAvailability().isAvailable());
    ASSERT_TRUE(m_model->lastHealth().has_value());
    EXPECT_TRUE(m_model->lastHealth()->ok);
    EXPECT_EQ(m_model->logs().size(), 6);
    EXPECT_FALSE(m_model->showSetupWizard());
    EXPECT_TRUE(m_model->global().setupCompleted);
    EXPECT_TRUE(m_model->global().keepAwake);
    EXPECT_TRUE(m_model->loginItemEnabled());
    EXPECT_FALSE(m_model->isSettingsDirty());
    EXPECT_EQ(current().settings().shop.name, demoShopName);
    // From here the saved copy is read, not the one being edited, so the seed has to have reached
    // both.
    EXPECT_TRUE(current().savedSettings().booking.enabled);
    EXPECT_TRUE(current().savedSettings().quote.enabled);
    // Compared as one string, so the order of the two ids and the comma without a space count too.
    EXPECT_EQ(current().savedSettings().handoffNotifyUserIds, customer1 + u',' + customer2);
    EXPECT_EQ(current().savedSettings().forward.urls.size(), 1);
    EXPECT_EQ(current().savedSettings().media.storeId, QStringLiteral("demo"));
    // Nothing of the user's: no settings file, no account list, no support folder.
    EXPECT_FALSE(QFileInfo::exists(dataHome() + QStringLiteral("/") + AppPaths::appName()));
}

TEST_F(DemoShopTest, ConversationsHandoffsGapsAndRatings)
{
    const auto &messages = current().conversations();
    // 13 messages and the four media ones.
    EXPECT_EQ(messages.size(), 17);
    int ofC1 = 0;
    for (const auto &m : messages)
        ofC1 += m.userId == customer1 ? 1 : 0;
    // Not the 13 of the comment above: this counts one customer's messages, media included, and
    // leaves four of the 17 to others.
    EXPECT_EQ(ofC1, 13);
    EXPECT_EQ(current().customerName(customer1), QStringLiteral("林雅婷"));

    const auto &handoffs = current().handoffRequests();
    ASSERT_EQ(handoffs.size(), 2);
    const auto c3 = current().openHandoff(customer3);
    ASSERT_TRUE(c3.has_value());
    // Repeated requests raise the count and add no entry: the list holds two, though the counts of
    // C3 and C1 add up to three.
    EXPECT_EQ(c3->count, 2);
    EXPECT_EQ(c3->question, QStringLiteral("真人"));
    const auto c1 = current().openHandoff(customer1);
    ASSERT_TRUE(c1.has_value());
    EXPECT_EQ(c1->count, 1);

    bool humanModeForC1 = false;
    // Only the presence of the customer is looked at; the end time is ignored.
    for (const auto &[userId, until] : current().humanModes())
        humanModeForC1 = humanModeForC1 || userId == customer1;
    EXPECT_TRUE(humanModeForC1);
    EXPECT_TRUE(current().replyWindows().contains(customer1));

    qsizetype gapQuestions = 0;
    // Summed over the groups, so the total holds however the questions are grouped.
    for (const auto &group : current().gaps())
        gapQuestions += group.items.size();
    EXPECT_EQ(gapQuestions, 4);
    EXPECT_EQ(current().ratings().size(), 1);
    EXPECT_EQ(current().faqs().size(), 4);
    EXPECT_EQ(current().documents().size(), 3);
    ASSERT_EQ(current().recentRecords().size(), 4);
    EXPECT_EQ(current().recentRecords().first().outcome.kind, ProcessingOutcome::Kind::Handoff);
    EXPECT_EQ(current().recentRecords().last().outcome.kind, ProcessingOutcome::Kind::Faq);
}

TEST_F(DemoShopTest, BookingsQuotesAndTodaysCounters)
{
    const auto &bookings = current().bookings();
    ASSERT_EQ(bookings.size(), 9);
    // Relative to today and in the text form of the bookings' dates, since the two are compared as
    // strings.
    const QString nineDays = QDate::currentDate().addDays(9).toString(QStringLiteral("yyyy-MM-dd"));
    int confirmed = 0;
    for (const Booking &b : bookings) {
        confirmed += b.status == Booking::statusConfirmed ? 1 : 0;
        const bool marked = b.date == nineDays;
        // Compares two truths, so it checks both ways: a booking nine days ahead must be confirmed
        // by the customer, and one on another date must not be.
        EXPECT_EQ(b.attendance == Booking::attendanceConfirmed, marked) << b.date.toStdString();
        EXPECT_EQ(b.remindersSent.contains(QString::fromUtf16(Booking::reminderDayBefore)), marked);
    }
    EXPECT_EQ(confirmed, 4);

    const auto &quotes = current().quotes();
    ASSERT_EQ(quotes.size(), 7);
    // A set keeps distinct values, so seven quotes have to cover five different statuses.
    QSet<QuoteRequest::Status> statuses;
    int cancelled = 0;
    for (const QuoteRequest &q : quotes) {
        statuses.insert(q.status);
        cancelled += q.cancelledByCustomer ? 1 : 0;
    }
    EXPECT_EQ(statuses.size(), 5);
    EXPECT_EQ(cancelled, 1);

    const DailyStats &today = current().stats();
    // 41 less one for each of up to 17 hours leaves 24 as the floor, which is why this is not an
    // exact comparison.
    EXPECT_GE(today.viaReply, 41 - 17); // today's hours may each count one below their replies
    EXPECT_GE(today.pushManual, 3);
    EXPECT_GE(today.pushNotify, 4);
    EXPECT_EQ(today.urlChanges, 1);
    ASSERT_TRUE(current().quota().has_value());
    EXPECT_EQ(current().quota()->used, 137);
}

TEST_F(DemoShopTest, CustomerBaseStatisticsDecksAndBroadcasts)
{
    KnowledgeStore &store = *current().store();
    const auto names = store.allDisplayNames();
    ASSERT_TRUE(names.hasValue());
    // C1 to C3 and the 60 of the customer base.
    EXPECT_EQ(names->size(), 63);
    const auto notes = store.allCustomerNotes();
    QStringList withDoNotDisturb;
    for (const CustomerNote &note : notes)
        if (note.tags.contains(CustomerSummary::doNotDisturbTag))
            withDoNotDisturb.append(note.userId);
    // Comparing with a list of one also proves that no other customer carries the tag.
    EXPECT_EQ(withDoNotDisturb, QStringList{broadcastCustomerId(58)});
    EXPECT_EQ(notes.value(customer1).tags, (QStringList{QStringLiteral("VIP"), QStringLiteral("常客")}));
    EXPECT_EQ(broadcastCustomerId(7), QStringLiteral("Ub0000000000000000000000000000007"));

    ASSERT_TRUE(current().followerStats().has_value());
    EXPECT_EQ(current().followerStats()->followers, 343);
    EXPECT_EQ(current().followerHistory().value(31).followers, 251);
    ASSERT_TRUE(current().demographics().has_value());
    EXPECT_EQ(current().demographics()->ages.size(), 8);
    ASSERT_TRUE(current().deliveryYesterday().has_value());
    EXPECT_EQ(current().deliveryYesterday()->apiReply, 46);
    // Must be absent; a reported zero would fail.
    EXPECT_EQ(current().deliveryYesterday()->apiNarrowcast, std::nullopt);

    // This month's menu, the FAQ deck of seven entries and the drinks' tab cards.
    QStringList decks;
    QStringList faqDecks;
    for (const auto &deck : current().contentDecks()) {
        decks.append(deck.id);
        // Found by name, while the other two decks are checked by id. The size check inside runs
        // only on a match, so the count of one after the loop proves that it ran.
        if (deck.name == QStringLiteral("常見問題")) {
            faqDecks.append(deck.id);
            EXPECT_EQ(deck.items.size(), 7);
        }
    }
    EXPECT_EQ(decks.size(), 3);
    EXPECT_TRUE(decks.contains(QStringLiteral("menu01")));
    EXPECT_TRUE(decks.contains(QStringLiteral("tabs01")));
    EXPECT_EQ(faqDecks.size(), 1);
    // The FAQ deck's entries are its source only.
    EXPECT_EQ(current().faqs().size(), 4);

    // One broadcast in each state, the partial one with its statistics and recipients.
    ASSERT_EQ(current().broadcasts().size(), 5);
    // A later broadcast of the same status would replace the earlier one, so five broadcasts and
    // five keys mean one in each state. QMap sorts its keys, so the expected list follows the
    // order of the enum.
    QMap<BroadcastStatus, Broadcast> byStatus;
    for (const Broadcast &b : current().broadcasts())
        byStatus.insert(b.status, b);
    EXPECT_EQ(byStatus.keys(), (QList<BroadcastStatus>{BroadcastStatus::Draft, BroadcastStatus::Scheduled,
                                                       BroadcastStatus::Sending, BroadcastStatus::Done,
                                                       BroadcastStatus::Partial}));
    const Broadcast partial = byStatus.value(BroadcastStatus::Partial);
    EXPECT_TRUE(partial.content.usesName());
    EXPECT_EQ(partial.content.deckId, QStringLiteral("menu01"));
    EXPECT_EQ(partial.shortage, ShortagePolicy::Ordered);
    EXPECT_EQ(partial.statsUnit, partial.defaultStatsUnit());
    EXPECT_EQ(partial.targetCount, 58);
    EXPECT_EQ(partial.sentCount, 43);
    // Sent and unsent make up the target: 43 + 15 = 58. The recipient rows in the store must give
    // the same split, the unsent ones as Held.
    EXPECT_EQ(partial.unsentCount, 15);
    // Exact equality of the keys: the partial broadcast has statistics and no other does.
    ASSERT_EQ(current().broadcastStats().keys(), QList<QString>{partial.id});
    const auto counts = store.recipientCounts(partial.id);
    EXPECT_EQ(counts.value(BroadcastRecipient::Status::Sent), 43);
    EXPECT_EQ(counts.value(BroadcastRecipient::Status::Held), 15);
    const Broadcast sending = byStatus.value(BroadcastStatus::Sending);
    EXPECT_EQ(sending.target, BroadcastTarget::Attributes);
    EXPECT_EQ(sending.lineRequestId, QStringLiteral("demo"));
    const Broadcast scheduled = byStatus.value(BroadcastStatus::Scheduled);
    ASSERT_TRUE(scheduled.scheduledAt.has_value());
    EXPECT_GT(*scheduled.scheduledAt, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(scheduled.filter.tags, QStringList{QStringLiteral("VIP")});
    EXPECT_EQ(byStatus.value(BroadcastStatus::Done).sentCount, 28);
}

TEST_F(DemoShopTest, TheConversationsTellTheirStoryInTheOrderTheyHappened)
{
    // Each message at its own moment, the main customer's ending with the
    // question staff is answering; the media follow the photo.
    const auto thread = current().store()->recentMessages(customer1, 30);
    ASSERT_TRUE(thread.hasValue());
    ASSERT_EQ(thread->size(), 13);
    QSet<QDateTime> moments;
    for (int i = 0; i < thread->size(); ++i) {
        moments.insert(thread->at(i).createdAt);
        if (i > 0) {
            // Strictly earlier, so two messages sharing a moment fail as well; the first has no
            // predecessor to compare with.
            EXPECT_LT(thread->at(i - 1).createdAt, thread->at(i).createdAt) << i;
        }
    }
    EXPECT_EQ(moments.size(), 13);
    EXPECT_EQ(thread->last().text, QStringLiteral("10/12 晚上可以嗎？"));
    // Oldest first, so index 4 is the fifth message, the photo, and index 5 the first media
    // message after it.
    EXPECT_EQ(thread->at(4).source, QStringLiteral("image:demo.jpg"));
    EXPECT_TRUE(InboundMedia::attachment(thread->at(5).source).has_value());
}

} // namespace
