/*
 * Exercises the conversation side of a KnowledgeStore: the message log with its paging and
 * pruning, the set of media files that messages still refer to, and the customers' hand-off
 * requests. Messages are ordered by time and then by id, and many cases place several in one
 * instant to test that second key. The fixture's clock moves only when a test moves it, so ages
 * and expected times are exact. Some tests rename a table to force failures and check what the
 * caller then gets, since some operations report a failure and others fall back to an empty answer
 * or none.
 */
#include "core/line/InboundMedia.h"
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace Ostrel;

namespace {

const QString customer = QStringLiteral("U0123456789abcdef0123456789abcdef");
const QString other = QStringLiteral("Ufedcba9876543210fedcba9876543210");

class ConversationStoreTest : public TestSupport::StoreFixture
{
protected:
    // Appends at the clock's current time, so calls without an advance between them share one
    // instant. A failed write is recorded and gives -1.
    qint64 append(const QString &userId, const QString &text, const QString &source = QString(),
                  const QString &role = ConversationMessage::roleUser)
    {
        auto id = store->appendMessage(userId, role, text, source);
        EXPECT_TRUE(id);
        return id.valueOr(-1);
    }

    // Returns the texts in the order the store gave them, so comparing the list also checks the
    // order.
    QStringList threadTexts(const QString &userId, int limit = 50)
    {
        auto messages = store->recentMessages(userId, limit);
        EXPECT_TRUE(messages);
        QStringList texts;
        for (const auto &message : messages.valueOr({}))
            texts.append(message.text);
        return texts;
    }
};

// ---- messages -------------------------------------------------------------------

TEST_F(ConversationStoreTest, AppendedMessagesComeBackOldestFirstWithTheirFields)
{
    const qint64 first = append(customer, QStringLiteral("你好"));
    advanceSeconds(2);
    const qint64 second =
        append(customer, QStringLiteral("您好，請問需要什麼？"), QStringLiteral("faq"), ConversationMessage::roleAssistant);
    EXPECT_GT(second, first);

    auto messages = store->recentMessages(customer, 10);
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 2);
    // The message is compared whole, so the id, user, role, source and time have to come back as
    // written, not just the text.
    const ConversationMessage expected{second, customer, ConversationMessage::roleAssistant,
                                       QStringLiteral("您好，請問需要什麼？"), QStringLiteral("faq"), now()};
    EXPECT_EQ(messages->at(1), expected);
    EXPECT_EQ(messages->at(0).id, first);
    EXPECT_EQ(messages->at(0).createdAt, now().addSecs(-2));
}

TEST_F(ConversationStoreTest, AMessageWrittenAfterTheFactKeepsItsOwnMomentInTheThread)
{
    // A history written now: the earlier message stamped an hour back sorts first.
    append(customer, QStringLiteral("現在"));
    // The same instant expressed in UTC+8. QDateTime compares instants, so the check against the
    // clock's own time below holds whatever zone the value comes back in.
    const QDateTime earlier = now().addSecs(-3600).toTimeZone(QTimeZone(8 * 3600));
    // This row is written second and so has the higher id; it comes first only because the given
    // time takes the place of the clock's.
    ASSERT_TRUE(store->appendMessage(customer, ConversationMessage::roleUser, QStringLiteral("一小時前"), QString(), earlier));
    auto messages = store->recentMessages(customer, 10);
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 2);
    EXPECT_EQ(messages->at(0).text, QStringLiteral("一小時前"));
    EXPECT_EQ(messages->at(0).createdAt, now().addSecs(-3600));
    EXPECT_EQ(messages->at(1).text, QStringLiteral("現在"));
}

TEST_F(ConversationStoreTest, RecentMessagesTakesTheNewestAndBreaksTimeTiesById)
{
    // Three messages in the same instant, then one later, and one of another customer.
    append(customer, QStringLiteral("一"));
    append(customer, QStringLiteral("二"));
    append(customer, QStringLiteral("三"));
    advanceSeconds(1);
    append(other, QStringLiteral("別人"));
    // Shares its instant with the other customer's message just before it, so only the id sets
    // their order in the list of all conversations.
    append(customer, QStringLiteral("四"));

    EXPECT_EQ(threadTexts(customer), (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                                  QStringLiteral("四")}));
    // The limit takes from the newest end, but the result still runs oldest first: of four
    // messages, the last two in their usual order.
    EXPECT_EQ(threadTexts(customer, 2), (QStringList{QStringLiteral("三"), QStringLiteral("四")}));
    EXPECT_TRUE(threadTexts(customer, 0).isEmpty());
    // A negative limit gives nothing, just like zero; it does not mean unlimited.
    EXPECT_TRUE(threadTexts(customer, -5).isEmpty());

    // Here the limit counts across customers: the newest three of five messages, with the other
    // customer's in its place between them.
    auto all = store->recentConversations(3);
    ASSERT_TRUE(all);
    QStringList texts;
    for (const auto &message : *all)
        texts.append(message.text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("三"), QStringLiteral("別人"), QStringLiteral("四")}));
}

TEST_F(ConversationStoreTest, PagesBackwardsJoinWithoutGapOrOverlapAcrossSharedInstants)
{
    // Seven messages of the customer, several in one instant, another customer's
    // between them; pages of three walk back from the newest page to the first.
    for (int i = 1; i <= 7; ++i) {
        // Messages 1 to 3 share one instant, 4 to 6 the next, and 7 stands alone. The pages are
        // then 5 6 7, 2 3 4 and 1, so two page borders fall inside a shared instant.
        append(customer, QString::number(i));
        if (i == 2)
            append(other, QStringLiteral("別人"));
        if (i % 3 == 0)
            advanceSeconds(1);
    }
    auto newest = store->recentMessages(customer, 3);
    ASSERT_TRUE(newest);
    QStringList seen;
    QList<ConversationMessage> page = *newest;
    while (!page.isEmpty()) {
        QStringList texts;
        for (const auto &message : page)
            texts.append(message.text);
        seen = texts + seen;
        // The oldest message of the page is the cursor, and both its time and its id matter.
        // Before message 5, a strict comparison by time alone would lose 4, which has the same
        // time, and an inclusive one would return 5 again.
        auto older = store->messagesBefore(customer, page.first(), 3);
        // Stops the test on a failed read; the loop itself ends when the page before message 1
        // comes back empty.
        ASSERT_TRUE(older);
        page = *older;
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                 QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}));

    // A page size of zero is a successful read of nothing, not a failure.
    auto none = store->messagesBefore(customer, newest->first(), 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(ConversationStoreTest, UpdateMessageRewritesTextAndSourceAndIgnoresMissingRows)
{
    const qint64 id = append(customer, QStringLiteral("〔圖片〕"), QStringLiteral("image"));
    store->updateMessage(id, QStringLiteral("〔圖片〕"), QStringLiteral("image:m1.jpg"));
    // No row has this id. The update must not create one, which the row count at the end confirms.
    store->updateMessage(id + 100, QStringLiteral("不存在"), QStringLiteral("x"));
    auto messages = store->recentMessages(customer, 5);
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 1);
    EXPECT_EQ(messages->first().source, QStringLiteral("image:m1.jpg"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM conversation_message")), 1);
}

TEST_F(ConversationStoreTest, PruneKeepsRecentMessagesAndOneDayOfEventIds)
{
    // Kept because the later clock settings are counted from this moment: pruning runs at day 31,
    // so with 30 days to keep the limit falls on day 1, between the two messages.
    const QDateTime start = now();
    append(customer, QStringLiteral("31 天前"));
    ASSERT_TRUE(store->markEventProcessed(QStringLiteral("old-event")));
    // Sending marks whose events never came to an end last as long as the
    // messages.
    ASSERT_TRUE(store->markEventSending(QStringLiteral("old-sending"), 3));
    advanceSeconds(2 * 86400);
    append(customer, QStringLiteral("29 天前"));
    ASSERT_TRUE(store->markEventSending(QStringLiteral("month-sending"), 4));
    // 25 hours before the pruning, just past the one day for which event ids are kept; the fresh
    // one below is 12 hours old. The 30 days given to the pruning do not extend that day.
    setNow(start.addSecs(31 * 86400 - 25 * 3600));
    ASSERT_TRUE(store->markEventProcessed(QStringLiteral("day-old-event")));
    setNow(start.addSecs(31 * 86400 - 12 * 3600));
    ASSERT_TRUE(store->markEventProcessed(QStringLiteral("fresh-event")));
    setNow(start.addSecs(31 * 86400));

    ASSERT_TRUE(store->pruneConversations(30));
    EXPECT_EQ(threadTexts(customer), QStringList{QStringLiteral("29 天前")});
    EXPECT_FALSE(store->hasProcessedEvent(QStringLiteral("old-event")));
    EXPECT_FALSE(store->hasProcessedEvent(QStringLiteral("day-old-event")));
    EXPECT_TRUE(store->hasProcessedEvent(QStringLiteral("fresh-event")));
    // The marks follow the 30 days, not the single day of the event ids: the one from day 0 is
    // gone, the one from day 2 stays with its stage.
    EXPECT_EQ(store->sendingEvents().valueOr({}), (QHash<QString, int>{{QStringLiteral("month-sending"), 4}}));
}

// Zero days keeps no message, but a sending mark still guards its event for a
// day: the event may be in hand as the pruning runs.
TEST_F(ConversationStoreTest, PruneAtZeroDaysDeletesEveryMessageAndKeepsADayOfSendingMarks)
{
    const QDateTime start = now();
    ASSERT_TRUE(store->markEventSending(QStringLiteral("two-days-sending"), 2));
    advanceSeconds(2 * 86400);
    append(customer, QStringLiteral("剛剛"));
    append(other, QStringLiteral("也是剛剛"));
    ASSERT_TRUE(store->markEventSending(QStringLiteral("fresh-sending"), 3));
    // The extra minute puts the messages and the fresh mark in the past when the pruning runs. The
    // messages go at an age of 60 seconds, while the mark is within its day; the other mark is
    // over two days old and goes.
    setNow(start.addSecs(2 * 86400 + 60));

    ASSERT_TRUE(store->pruneConversations(0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM conversation_message")), 0);
    EXPECT_EQ(store->sendingEvents().valueOr({}), (QHash<QString, int>{{QStringLiteral("fresh-sending"), 3}}));
}

TEST_F(ConversationStoreTest, ClearConversationsDeletesEveryMessage)
{
    append(customer, QStringLiteral("一"));
    append(other, QStringLiteral("二"));
    ASSERT_TRUE(store->clearConversations());
    auto remaining = store->recentConversations(500);
    ASSERT_TRUE(remaining);
    EXPECT_TRUE(remaining->isEmpty());
    auto files = store->referencedImageFiles();
    // With no messages left the answer is an empty set that was read successfully, which differs
    // from the missing value a failed read gives.
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->isEmpty());
}

// ---- referenced media -------------------------------------------------------------

TEST_F(ConversationStoreTest, ReferencedFilesAreTheFilesAndPreviewsOfDecodableSources)
{
    InboundMedia::Attachment image;
    image.file = QStringLiteral("m1.jpg");
    InboundMedia::Attachment video;
    video.kind = InboundMedia::Kind::Video;
    video.file = QStringLiteral("m2.mp4");
    video.preview = QStringLiteral("m2-preview.jpg");
    video.durationMs = 3200;
    InboundMedia::Attachment sticker;
    sticker.kind = InboundMedia::Kind::Sticker;
    sticker.file = QStringLiteral("sticker-52002734.png");
    sticker.stickerId = QStringLiteral("52002734");
    // A file attachment with a name but no stored file: its source is written like the others but
    // must add nothing to the set.
    InboundMedia::Attachment fileWithoutStoredContent;
    fileWithoutStoredContent.kind = InboundMedia::Kind::File;
    fileWithoutStoredContent.name = QStringLiteral("報價單.pdf");

    append(customer, image.text(), image.source());
    append(customer, video.text(), video.source());
    append(other, sticker.text(), sticker.source());
    append(other, fileWithoutStoredContent.text(), fileWithoutStoredContent.source());
    append(customer, QStringLiteral("〔圖片〕"), QStringLiteral("image")); // bare: no file yet
    append(customer, QStringLiteral("〔影片〕"), QStringLiteral("media:{not json")); // does not decode
    append(customer, QStringLiteral("手動回覆"), QStringLiteral("manual"), ConversationMessage::roleStaff);
    // The text looks like an image source but the source field is empty. Only the source counts,
    // so fake.jpg must not appear below.
    append(customer, QStringLiteral("照片說明 image:fake.jpg"), QString());

    const auto files = store->referencedImageFiles();
    ASSERT_TRUE(files);
    // The video gives two entries, its file and its preview, and the image and sticker one each.
    // The remaining four messages give none.
    EXPECT_EQ(*files, (QSet<QString>{QStringLiteral("m1.jpg"), QStringLiteral("m2.mp4"),
                                     QStringLiteral("m2-preview.jpg"), QStringLiteral("sticker-52002734.png")}));
}

TEST_F(ConversationStoreTest, UnreadableReferencesGiveNoSetInsteadOfAnEmptyOne)
{
    InboundMedia::Attachment image;
    image.file = QStringLiteral("m1.jpg");
    append(customer, image.text(), image.source());
    // The messages cannot be read: a sweep fed with an empty set would delete m1.jpg.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("ALTER TABLE conversation_message RENAME TO conversation_message_moved"));
    }));
    // The missing value is what lets a caller tell that nothing is known from knowing that nothing
    // is referenced.
    EXPECT_FALSE(store->referencedImageFiles().has_value());
}

// ---- hand-off requests --------------------------------------------------------------

TEST_F(ConversationStoreTest, AskingAgainWhileOpenBumpsTheRequest)
{
    // Kept because later requests move the clock on while createdAt must stay at the first one.
    const QDateTime opened = now();
    auto first = store->addHandoffRequest(customer, QStringLiteral("關鍵字：專人"), QStringLiteral("我要找真人"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count, 1);
    EXPECT_EQ(first->status, QStringLiteral("open"));
    EXPECT_EQ(first->createdAt, opened);
    EXPECT_FALSE(first->resolvedAt);

    advanceSeconds(120);
    // An empty question or reason keeps the stored one.
    auto second = store->addHandoffRequest(customer, QString(), QStringLiteral("還在嗎"));
    ASSERT_TRUE(second);
    // The same id shows that the open row was updated and no second one opened; count and lastAt
    // carry the repeat.
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->count, 2);
    EXPECT_EQ(second->createdAt, opened);
    EXPECT_EQ(second->lastAt, now());
    EXPECT_EQ(second->question, QStringLiteral("還在嗎"));
    EXPECT_EQ(second->reason, QStringLiteral("關鍵字：專人"));

    advanceSeconds(60);
    // The reverse of the second call: a new reason replaces the stored one while the empty
    // question leaves the earlier one in place.
    auto third = store->addHandoffRequest(customer, QStringLiteral("禁止話題"), QString());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->count, 3);
    EXPECT_EQ(third->question, QStringLiteral("還在嗎"));
    EXPECT_EQ(third->reason, QStringLiteral("禁止話題"));

    const auto open = store->openHandoffRequests();
    ASSERT_EQ(open.size(), 1);
    // The row read back equals the one the last call returned, so the returned request already
    // holds the merged values.
    EXPECT_EQ(open.first(), *third);
}

TEST_F(ConversationStoreTest, AfterResolvingTheNextRequestOpensANewRow)
{
    auto first = store->addHandoffRequest(customer, QStringLiteral("改期"), QStringLiteral("可以改時間嗎"));
    ASSERT_TRUE(first);
    advanceSeconds(30);
    // Taken before the clock moves on, so the check at the end can tell the time of resolving from
    // the time of the next request.
    const QDateTime resolvedAt = now();
    store->resolveHandoffRequests(customer);
    EXPECT_TRUE(store->openHandoffRequests().isEmpty());

    advanceSeconds(30);
    // Empty reason and question: with the earlier row resolved there is nothing to fall back on,
    // so the new row keeps an empty reason and starts again at a count of 1.
    auto next = store->addHandoffRequest(customer, QString(), QString());
    ASSERT_TRUE(next);
    EXPECT_NE(next->id, first->id);
    EXPECT_EQ(next->count, 1);
    EXPECT_EQ(next->reason, QString());
    // For an empty reason the label gives a general text, while the stored field itself stays
    // empty.
    EXPECT_EQ(next->reasonLabel(), QStringLiteral("轉人工"));

    // Resolved rows no longer appear among the open requests, so the old one is read by its id to
    // show that it was kept and marked rather than deleted.
    auto old = store->dbQueue().read([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT status, resolvedAt FROM handoff_request WHERE id = ?"));
        select.bind(*first->id);
        return select.step() ? std::make_pair(select.text(0), select.optTime(1))
                             : std::make_pair(QString(), std::optional<QDateTime>());
    });
    ASSERT_TRUE(old);
    EXPECT_EQ(old->first, QStringLiteral("resolved"));
    EXPECT_EQ(old->second, resolvedAt);
}

TEST_F(ConversationStoreTest, OpenRequestsAreOldestFirstAndResolvingIsPerCustomer)
{
    EXPECT_TRUE(store->openHandoffRequests().isEmpty());
    ASSERT_TRUE(store->addHandoffRequest(other, QStringLiteral("b"), QString()));
    advanceSeconds(10);
    ASSERT_TRUE(store->addHandoffRequest(customer, QStringLiteral("a"), QString()));
    advanceSeconds(10);
    ASSERT_TRUE(store->addHandoffRequest(other, QStringLiteral("b2"), QString())); // bump keeps createdAt

    auto open = store->openHandoffRequests();
    ASSERT_EQ(open.size(), 2);
    // The other customer asked first and again last. Ordering by lastAt would put that request
    // second; ordering by createdAt keeps it first.
    EXPECT_EQ(open.at(0).userId, other);
    EXPECT_EQ(open.at(1).userId, customer);

    store->resolveHandoffRequests(other);
    // A customer without requests: nothing happens and the remaining open request is untouched.
    store->resolveHandoffRequests(QStringLiteral("Unobody"));
    open = store->openHandoffRequests();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first().userId, customer);
}

TEST_F(ConversationStoreTest, SeveralOpenRowsBumpTheNewest)
{
    // Calls to addHandoffRequest reuse an open row, so two open ones for a customer have to be
    // inserted directly. Status and count are left to the table's defaults.
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        for (int i = 0; i < 2; ++i) {
            db.prepare(QStringLiteral("INSERT INTO handoff_request(userId, createdAt, lastAt) VALUES (?, ?, ?)"))
                .bindAll(customer, now(), now())
                .run();
        }
    }));
    auto bumped = store->addHandoffRequest(customer, QString(), QStringLiteral("又來了"));
    ASSERT_TRUE(bumped);
    // Both rows have the same times, so the higher id decides which is the newest. Its count goes
    // from the default of 1 to 2.
    EXPECT_EQ(bumped->id, 2);
    EXPECT_EQ(bumped->count, 2);
}

TEST_F(ConversationStoreTest, FailedRequestOperationsAnswerTheirFallbacks)
{
    ASSERT_TRUE(store->addHandoffRequest(customer, QStringLiteral("a"), QString()));
    ASSERT_TRUE(store->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE handoff_request RENAME TO moved")); }));
    // Adding reports the failure to its caller, unlike the two calls after it.
    EXPECT_FALSE(store->addHandoffRequest(customer, QStringLiteral("a"), QString()));
    // On failure the list is simply empty, so a caller cannot tell it from having no open
    // requests.
    EXPECT_TRUE(store->openHandoffRequests().isEmpty());
    store->resolveHandoffRequests(customer); // swallowed
    // Read from the renamed table: the one request stored before the failure still has its count
    // of 1, so the failed call changed nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count FROM moved")), 1);
}

} // namespace
