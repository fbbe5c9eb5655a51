/*
 * Checks how the store records questions it had no answer for, gathers the open ones into groups
 * and closes them by row id. Most tests ask a few questions through a helper that moves time on
 * after each, then read the groups back and compare their order, counts and wordings. Closing
 * takes the ids found in a group's items, so groups have to be read first. Closed rows stay in the
 * table with a new status, which is why some checks go to the database with SQL of their own.
 */
#include "core/text/TextTokenizer.h"
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

class KnowledgeGapsTest : public TestSupport::StoreFixture
{
protected:
    // Moving time on by a minute gives each question its own time, so "newest" is never a tie in
    // the tests that depend on it.
    void ask(const QString &question, const QString &userId = QStringLiteral("U1"))
    {
        store->recordGap(userId, question, QStringLiteral("查無資料"));
        advanceSeconds(60);
    }

    // Renders each group as wording and count, such as 營業時間×2, so one list comparison covers the
    // order, the newest wording and the size.
    static QStringList representatives(const QList<GapGroup> &groups)
    {
        QStringList list;
        for (const GapGroup &group : groups)
            list.append(group.representative + QChar(u'×') + QString::number(group.count()));
        return list;
    }
};

TEST_F(KnowledgeGapsTest, RecordStoresEveryQuestionWithItsKey)
{
    ask(QStringLiteral("請問可以停車嗎？"));
    ask(QString());
    EXPECT_EQ(store->openGapCount(), 2);
    // In SQL, joining NULL with || makes the whole string NULL, so faqId needs COALESCE. The
    // second expected row also shows that an empty question is stored as empty text, not NULL.
    auto rows = store->dbQueue().read([](SqlConnection &db) {
        QStringList found;
        SqlStatement select =
            db.prepare(QStringLiteral("SELECT question || '|' || normalized || '|' || status || '|' || reason || '|' "
                                      "|| COALESCE(faqId, 'null') FROM gap_question ORDER BY id"));
        while (select.step())
            found.append(select.text(0));
        return found;
    });
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (QStringList{QStringLiteral("請問可以停車嗎？|停車|open|查無資料|null"),
                                  QStringLiteral("||open|查無資料|null")}));
}

TEST_F(KnowledgeGapsTest, FillerWidthAndCaseGiveOneGroupButTwoWordings)
{
    ask(QStringLiteral("WiFi密碼"));
    ask(QStringLiteral("請問WiFi密碼"));
    ask(QStringLiteral("ｗｉｆｉ密碼"));
    const auto groups = store->openGaps();
    ASSERT_EQ(groups.size(), 1);
    const GapGroup &group = groups.first();
    EXPECT_EQ(group.count(), 3);
    EXPECT_EQ(group.normalized, QStringLiteral("wifi密碼"));
    EXPECT_EQ(group.representative, QStringLiteral("ｗｉｆｉ密碼")); // the newest
    // The id joins the key with the row id of the newest question, so it changes when a newer
    // question joins the group.
    EXPECT_EQ(group.id(), QStringLiteral("wifi密碼#") + QString::number(group.items.first().id));
    EXPECT_EQ(group.latest(), group.items.first().createdAt);
    // The variant key ignores width, case and punctuation but keeps the filler.
    EXPECT_EQ(group.variants(), (QStringList{QStringLiteral("ｗｉｆｉ密碼"), QStringLiteral("請問WiFi密碼")}));
}

TEST_F(KnowledgeGapsTest, SimilarWordingsJoinTheNewestQuestionsGroup)
{
    ask(QStringLiteral("停車場在哪裡"));
    ask(QStringLiteral("附近停車場在哪裡"));
    ask(QStringLiteral("營業時間"));
    const auto groups = store->openGaps();
    ASSERT_EQ(groups.size(), 2);
    const GapGroup &parking = groups.first();
    ASSERT_EQ(parking.count(), 2);
    // Measures the two wordings directly, without the store, so a failure here points to the
    // similarity measure and not to the grouping.
    EXPECT_GE(TextTokenizer::similarity(QStringLiteral("附近停車場在哪裡"), QStringLiteral("停車場在哪裡")), 0.6);
    EXPECT_EQ(parking.variants(), (QStringList{QStringLiteral("附近停車場在哪裡"), QStringLiteral("停車場在哪裡")}));
}

// Questions made only of filler and punctuation are kept, not dropped: all three reduce to an
// empty key and are counted as one group.
TEST_F(KnowledgeGapsTest, StopPhraseOnlyQuestionsShareTheEmptyKey)
{
    ask(QStringLiteral("謝謝"));
    ask(QStringLiteral("請問？"));
    ask(QStringLiteral("嗎嗎"));
    const auto groups = store->openGaps();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().normalized, QString());
    EXPECT_EQ(groups.first().count(), 3);
}

TEST_F(KnowledgeGapsTest, GroupsAreMostAskedFirstThenNewest)
{
    ask(QStringLiteral("營業時間"));
    ask(QStringLiteral("可以刷卡"));
    ask(QStringLiteral("營業時間"));
    ask(QStringLiteral("寵物友善"));
    ask(QStringLiteral("外送範圍"));
    // 營業時間 leads with two askings although three other questions surround or follow its last one.
    // The rest have one each and come newest first, the reverse of the order asked.
    EXPECT_EQ(representatives(store->openGaps()),
              (QStringList{QStringLiteral("營業時間×2"), QStringLiteral("外送範圍×1"), QStringLiteral("寵物友善×1"),
                           QStringLiteral("可以刷卡×1")}));
}

TEST_F(KnowledgeGapsTest, OnlyTheNewest500AreGroupedButAllAreCounted)
{
    // Written directly so that the times are one second apart and 問題0 is the oldest. No status is
    // given, so the rows rely on the column's default to count as open.
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        for (int i = 0; i < 501; ++i) {
            db.prepare(QStringLiteral("INSERT INTO gap_question(userId, question, normalized, createdAt) "
                                      "VALUES ('U1', ?, ?, ?)"))
                .bindAll(QStringLiteral("問題%1").arg(i), QStringLiteral("問題%1").arg(i), now().addSecs(i))
                .run();
        }
    }));
    const auto groups = store->openGaps();
    qsizetype shown = 0;
    QList<qint64> ids;
    // Counts items, not groups, because similar keys may share a group and the number of groups is
    // not fixed.
    for (const GapGroup &group : groups) {
        shown += group.count();
        for (const GapItem &item : group.items)
            ids.append(item.id);
    }
    EXPECT_EQ(shown, 500);
    EXPECT_EQ(store->openGapCount(), 501);

    ASSERT_TRUE(store->resolveGaps(ids, QStringLiteral("ignored"), std::nullopt));
    EXPECT_EQ(store->openGapCount(), 1);
    // With the 500 closed, the row that was beyond the limit appears, so the limit applies to open
    // rows only.
    const auto rest = store->openGaps();
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest.first().representative, QStringLiteral("問題0"));
}

TEST_F(KnowledgeGapsTest, ResolvingAGroupRemovesExactlyThatGroup)
{
    ask(QStringLiteral("營業時間"));
    ask(QStringLiteral("營業時間？"));
    ask(QStringLiteral("寵物友善"));
    // An empty id list is a success that changes nothing; it must not be taken as "all rows".
    EXPECT_TRUE(store->resolveGaps({}, QStringLiteral("resolved"), 9));
    EXPECT_EQ(store->openGapCount(), 3);

    const auto groups = store->openGaps();
    ASSERT_EQ(groups.size(), 2);
    QList<qint64> ids;
    for (const GapItem &item : groups.first().items)
        ids.append(item.id);
    ASSERT_TRUE(store->resolveGaps(ids, QStringLiteral("resolved"), 9));
    EXPECT_EQ(store->openGapCount(), 1);
    EXPECT_EQ(representatives(store->openGaps()), QStringList{QStringLiteral("寵物友善×1")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM gap_question WHERE status = 'resolved' AND faqId = 9")), 2);
    // A later dismissal or conversion of the same rows (a second press, a
    // card drawn before the first was read back) leaves the first one alone.
    ASSERT_TRUE(store->resolveGaps(ids, QStringLiteral("ignored"), std::nullopt));
    // Uses 10 in place of 9 so that an overwritten row would show in the count below. The call
    // succeeds even though it finds no open row to change.
    ASSERT_TRUE(store->resolveGaps(ids, QStringLiteral("resolved"), 10));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM gap_question WHERE status = 'resolved' AND faqId = 9")), 2);
    EXPECT_EQ(store->openGapCount(), 1);
}

TEST_F(KnowledgeGapsTest, FailuresGiveTheFallbacks)
{
    ask(QStringLiteral("營業時間"));
    // The ids must be read before the table is renamed, since openGaps returns nothing afterwards.
    const auto ids = QList<qint64>{store->openGaps().first().items.first().id, 99999};
    // Renaming the table makes the store's own statements fail while the row stays readable under
    // the new name.
    ASSERT_TRUE(store->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE gap_question RENAME TO moved")); }));
    EXPECT_TRUE(store->openGaps().isEmpty());
    EXPECT_EQ(store->openGapCount(), 0);
    store->recordGap(QStringLiteral("U1"), QStringLiteral("x"), QString());
    EXPECT_FALSE(store->resolveGaps(ids, QStringLiteral("ignored"), std::nullopt));
    // One open row is left: the failed recordGap added nothing and the failed resolveGaps closed
    // nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM moved WHERE status = 'open'")), 1);
}

} // namespace
