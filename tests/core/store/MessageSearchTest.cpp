/*
 * Stores messages through the store, then checks what the search, the export, the ratings and the
 * lookup of the question before a reply give back. Order matters throughout: the search lists the
 * newest first, the export the oldest first. `append` moves the fixture's clock before each
 * message so that their times differ, and the test of equal times calls the store directly
 * instead. Some tests change the message table by SQL, to see that the search follows such changes
 * and how each call answers a failed read.
 */
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

const QString alice = QStringLiteral("Ua");
const QString bob = QStringLiteral("Ub");

class MessageSearchTest : public TestSupport::StoreFixture
{
protected:
    // Returns the new message's id, or -1 if it could not be stored. The clock moves before the
    // write, so right after the call `now()` is still the message's own time, which the test of
    // the limit compares with.
    qint64 append(const QString &userId, const QString &role, const QString &text)
    {
        advanceSeconds(1);
        return store->appendMessage(userId, role, text, QString()).valueOr(-1);
    }

    QStringList found(const QString &query, int limit = 200)
    {
        QStringList texts;
        for (const MessageHit &hit : store->searchMessages(query, limit))
            texts.append(hit.text);
        return texts;
    }
};

TEST_F(MessageSearchTest, AMessageAndItsReplyOfOneInstantListTheReplyFirst)
{
    // A ready answer is stored in the same millisecond as the question.
    ASSERT_TRUE(store->appendMessage(alice, QStringLiteral("user"), QStringLiteral("營業時間是？"), QString()));
    ASSERT_TRUE(store->appendMessage(alice, QStringLiteral("assistant"), QStringLiteral("營業時間 9:00 到 18:00"),
                                     QString()));
    // With equal times only the order of storing is left to decide, so the message stored second
    // comes first.
    EXPECT_EQ(found(QStringLiteral("營業時間")),
              (QStringList{QStringLiteral("營業時間 9:00 到 18:00"), QStringLiteral("營業時間是？")}));
}

struct SearchCase
{
    const char *name;
    QString query;
    QStringList expected; // newest first
};

class SearchQueryTest : public MessageSearchTest, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(SearchQueryTest, FindsTheQueryLiterally)
{
    // The first six texts form pairs that differ just where a query holds a special character:
    // "50%" against "500", "file_name" against "filexname", and a path with and without its
    // backslash. A query read as a pattern would find the wrong twin too.
    for (const char16_t *text : {u"打九折 50% off", u"打九折 500 off", u"file_name.pdf", u"filexname.pdf",
                                 u"C:\\path", u"C:path", u"Hello World", u"ｈｅｌｌｏ", u"營業時間"})
        append(alice, QStringLiteral("user"), QString::fromUtf16(text));
    EXPECT_EQ(found(GetParam().query), GetParam().expected);
}

// A query of white space alone, the ideographic space U+3000 included, finds nothing instead of
// everything. Case is ignored for ASCII letters, but full-width letters remain characters of their
// own, so HELLO and ｈｅｌｌｏ find one text each. The keyword lookup of the decks differs here, as it
// treats both widths alike.
INSTANTIATE_TEST_SUITE_P(
    MessageSearch, SearchQueryTest,
    ::testing::Values(
        SearchCase{"onlySpaces", QStringLiteral(" \u3000\t"), {}},
        SearchCase{"surroundingSpacesAreTrimmed", QStringLiteral("  營業 "), {QStringLiteral("營業時間")}},
        SearchCase{"percentIsNoWildcard", QStringLiteral("50%"), {QStringLiteral("打九折 50% off")}},
        SearchCase{"underscoreIsNoWildcard", QStringLiteral("file_name"), {QStringLiteral("file_name.pdf")}},
        SearchCase{"backslashIsLiteral", QStringLiteral("C:\\p"), {QStringLiteral("C:\\path")}},
        SearchCase{"asciiCaseIgnored", QStringLiteral("HELLO"), {QStringLiteral("Hello World")}},
        SearchCase{"fullWidthIsNotAscii", QStringLiteral("ｈｅｌｌｏ"), {QStringLiteral("ｈｅｌｌｏ")}},
        SearchCase{"newestFirst", QStringLiteral("off"),
                   {QStringLiteral("打九折 500 off"), QStringLiteral("打九折 50% off")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MessageSearchTest, HitsCarryTheMessageAndStopAtTheLimit)
{
    for (int i = 0; i < 300; ++i)
        append(i % 2 ? alice : bob, i % 3 ? QStringLiteral("user") : QStringLiteral("assistant"),
               QStringLiteral("訂位 %1").arg(i));
    const auto hits = store->searchMessages(QStringLiteral("訂位"), 200);
    ASSERT_EQ(hits.size(), 200);
    // Of the messages 0 to 299, the newest 200 are 299 down to 100. For 299, `i % 2` is 1 and `i %
    // 3` is 2, hence alice and the role `user`.
    EXPECT_EQ(hits.first().text, QStringLiteral("訂位 299"));
    EXPECT_EQ(hits.last().text, QStringLiteral("訂位 100"));
    EXPECT_EQ(hits.first().userId, alice);
    EXPECT_EQ(hits.first().role, QStringLiteral("user"));
    EXPECT_EQ(hits.first().createdAt, now());
}

// The search reads the index of the messages: two characters anywhere in a
// text (also its last two, and a text of just those two), three or more
// literally, one by reading the texts; the index follows deletions and changes.
TEST_F(MessageSearchTest, ShortAndLongQueriesFindEveryPlaceAndFollowChanges)
{
    const qint64 whole = append(alice, QStringLiteral("user"), QStringLiteral("訂位"));
    append(alice, QStringLiteral("user"), QStringLiteral("我要訂位"));
    append(bob, QStringLiteral("user"), QStringLiteral("訂位兩人"));
    append(bob, QStringLiteral("user"), QStringLiteral("訂 位"));
    append(bob, QStringLiteral("user"), QStringLiteral("\"引號\" 與 'A' OR B*"));
    EXPECT_EQ(found(QStringLiteral("訂位")),
              (QStringList{QStringLiteral("訂位兩人"), QStringLiteral("我要訂位"), QStringLiteral("訂位")}));
    EXPECT_EQ(found(QStringLiteral("訂位兩")), QStringList{QStringLiteral("訂位兩人")});
    // Four of the five texts hold 訂, among them the one with a space before 位, which the
    // two-character query above must leave out.
    EXPECT_EQ(found(QStringLiteral("訂")).size(), 4);
    // Quotes, OR and * mean something in SQLite's full-text query syntax; in a search they have to
    // be matched as plain text.
    EXPECT_EQ(found(QStringLiteral("\"引號\"")), QStringList{QStringLiteral("\"引號\" 與 'A' OR B*")});
    EXPECT_EQ(found(QStringLiteral("OR B*")), QStringList{QStringLiteral("\"引號\" 與 'A' OR B*")});
    EXPECT_EQ(found(QStringLiteral("'A'")), QStringList{QStringLiteral("\"引號\" 與 'A' OR B*")});
    EXPECT_TRUE(found(QStringLiteral("位訂")).isEmpty());

    // Both statements go past the store's own message calls, so the index has to follow changes to
    // the table itself.
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("DELETE FROM conversation_message WHERE id = ?")).bind(whole).run();
        db.execute(QStringLiteral("UPDATE conversation_message SET text = '改約時間' WHERE text = '我要訂位'"));
    }));
    EXPECT_EQ(found(QStringLiteral("訂位")), QStringList{QStringLiteral("訂位兩人")});
    EXPECT_EQ(found(QStringLiteral("約時")), QStringList{QStringLiteral("改約時間")});
    ASSERT_TRUE(store->clearConversations());
    EXPECT_TRUE(found(QStringLiteral("訂位")).isEmpty());
    // Counted separately because a search that finds nothing cannot show whether terms of deleted
    // messages were left behind.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM message_fts_terms")), 0);
}

// A two-character query whose pair is followed by thousands of different
// characters still finds every text, newest first.
TEST_F(MessageSearchTest, APairWithManyNeighboursFindsEveryText)
{
    // Puts a different character after 價格 in each text, from U+4E00 up to U+4E00 + 2999 = U+59B7,
    // which is the newest. The limit of 5000 lies above the 3000 texts, so it cannot hide a
    // missing one.
    for (int i = 0; i < 3000; ++i)
        append(alice, QStringLiteral("user"), QStringLiteral("價格") + QChar(char16_t(0x4E00 + i)));
    const QList<MessageHit> hits = store->searchMessages(QStringLiteral("價格"), 5000);
    ASSERT_EQ(hits.size(), 3000);
    EXPECT_EQ(hits.first().text, QStringLiteral("價格") + QChar(char16_t(0x4E00 + 2999)));
}

TEST_F(MessageSearchTest, ExportIsOldestFirstForOneOrAllCustomers)
{
    append(alice, QStringLiteral("user"), QStringLiteral("一"));
    append(bob, QStringLiteral("user"), QStringLiteral("二"));
    append(alice, QStringLiteral("assistant"), QStringLiteral("三"));
    const auto texts = [](const DatabaseExpected<QList<ConversationMessage>> &messages) {
        QStringList list;
        // Turns a failed read into a visible text, so that it cannot pass for the empty export
        // expected of an unknown customer.
        if (!messages)
            return QStringList{QStringLiteral("read failed")};
        for (const auto &m : *messages)
            list.append(m.text);
        return list;
    };
    EXPECT_EQ(texts(store->exportMessages(std::nullopt)),
              (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
    EXPECT_EQ(texts(store->exportMessages(alice)), (QStringList{QStringLiteral("一"), QStringLiteral("三")}));
    EXPECT_EQ(texts(store->exportMessages(QStringLiteral("Unone"))), QStringList());
}

TEST_F(MessageSearchTest, ARatingIsReplacedRemovedAndOutlivesItsMessage)
{
    const qint64 reply = append(alice, QStringLiteral("assistant"), QStringLiteral("您好"));
    store->rate(reply, 1);
    store->rate(reply, -1);
    EXPECT_EQ(store->ratings(), (QHash<qint64, int>{{reply, -1}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM message_rating")), 1);
    // A rating of 0 removes the entry rather than storing a zero.
    store->rate(reply, 0);
    EXPECT_TRUE(store->ratings().isEmpty());

    store->rate(reply, 1);
    ASSERT_TRUE(store->clearConversations());
    EXPECT_EQ(store->ratings(), (QHash<qint64, int>{{reply, 1}}));
}

TEST_F(MessageSearchTest, PrecedingUserMessageSkipsOtherRolesAndCustomers)
{
    const qint64 first = append(alice, QStringLiteral("user"), QStringLiteral("可以刷卡嗎"));
    // The lookup takes only messages before the given one: `first` is itself a user message and is
    // not returned.
    EXPECT_EQ(store->precedingUserMessage(first, alice), std::nullopt);
    const qint64 question = append(alice, QStringLiteral("user"), QStringLiteral("有停車場嗎"));
    append(bob, QStringLiteral("user"), QStringLiteral("別人的問題"));
    append(alice, QStringLiteral("staff"), QStringLiteral("稍等"));
    const qint64 reply = append(alice, QStringLiteral("assistant"), QStringLiteral("有的"));
    // Bob's message and the staff's both stand closer to the reply than the question and are
    // passed over. Alice's earlier question about cards would qualify too, so this also shows that
    // the nearest one is taken.
    const auto preceding = store->precedingUserMessage(reply, alice);
    ASSERT_TRUE(preceding);
    EXPECT_EQ(preceding->id, question);
    EXPECT_EQ(preceding->text, QStringLiteral("有停車場嗎"));
}

// Searches fall back to nothing; the export, which would otherwise stand for the
// whole conversation, passes the failure on.
TEST_F(MessageSearchTest, ReadFailuresGiveEmptyResultsAndTheExportAFailure)
{
    append(alice, QStringLiteral("user"), QStringLiteral("營業時間"));
    // With the table renamed, statements that name `conversation_message` fail while the database
    // itself stays open.
    ASSERT_TRUE(store->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE conversation_message RENAME TO moved")); }));
    EXPECT_TRUE(store->searchMessages(QStringLiteral("營業"), 10).isEmpty());
    const auto exported = store->exportMessages(std::nullopt);
    ASSERT_FALSE(exported.hasValue());
    EXPECT_FALSE(exported.error().message.isEmpty());
    // A failed read gets the same answer as a message with no question before it.
    EXPECT_EQ(store->precedingUserMessage(100, alice), std::nullopt);
}

} // namespace
