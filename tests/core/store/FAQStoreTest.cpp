/*
 * Exercises a knowledge store on a fixture whose clock moves only when a test advances it. The
 * first tests save, list and delete FAQ entries and documents, then compare the returned values
 * with the rows that SQL finds in the base and full-text tables. A second group rebuilds the
 * matchers' answers with plain queries and bestScore, and requires the store to give the same
 * lists on seeded random data, after writes and on both sides of a 2,000-passage budget. The last
 * group checks bestScore by itself from a table of cases.
 */
#include "core/text/TextTokenizer.h"
#include "core/store/KnowledgeStore.h"

#include "DefinedPassages.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

using namespace Ostrel;

namespace {

// Adds shorthands to the store fixture that unwrap the store's results. A failed call is recorded
// as a test failure and then replaced by an empty or unsaved value, so a later check for an empty
// list cannot hide an error.
class FAQStoreTest : public TestSupport::StoreFixture
{
protected:
    // Returns the item as the store saved it, with its id and times. EXPECT is used because
    // gtest's ASSERT macros return void and cannot stand in a function that returns a value. After
    // a failed save the caller gets the unsaved item, whose id is empty, so dereferencing that id
    // is valid only when the save worked.
    FAQItem saveFAQ(const QString &question, const QString &aliases = QString(),
                    const QString &answer = QStringLiteral("答案"), bool enabled = true)
    {
        FAQItem item;
        item.question = question;
        item.aliases = aliases;
        item.answer = answer;
        item.enabled = enabled;
        item.createdAt = now();
        auto saved = store->saveFAQ(item);
        EXPECT_TRUE(saved);
        return saved ? *saved : item;
    }

    // Runs a query that has exactly one placeholder, bound to an integer, and collects the first
    // column as text in row order. Queries for ids therefore cast them to TEXT, and a query that
    // needs no filter still has to offer a placeholder.
    QStringList texts(const QString &sql, qint64 argument)
    {
        auto rows = store->dbQueue().read([&](SqlConnection &db) {
            QStringList result;
            SqlStatement select = db.prepare(sql);
            select.bind(argument);
            while (select.step())
                result.append(select.text(0));
            return result;
        });
        EXPECT_TRUE(rows);
        return rows.valueOr({});
    }

    // The failure message carries the store's error text. The limit applies to the sorted matches,
    // after the store has chosen its full-text candidates.
    QList<FAQMatch> matchFAQ(const QString &text, int limit = 5)
    {
        auto matches = store->matchFAQ(text, limit);
        EXPECT_TRUE(matches) << (matches ? std::string() : matches.error().message.toStdString());
        return matches.valueOr({});
    }

    QList<FAQMatch> matchDocumentQA(const QString &text, int limit = 3)
    {
        auto matches = store->matchDocumentQA(text, limit);
        EXPECT_TRUE(matches);
        return matches.valueOr({});
    }
};

// ---- FAQ entries ------------------------------------------------------------

TEST_F(FAQStoreTest, SaveAssignsIdStampsTheTimeAndWritesTheFullTextRow)
{
    // createdAt lies three days back and the clock moves on by 90 seconds before the save, so the
    // two times differ. The store must keep the caller's createdAt and set updatedAt from the
    // clock by itself.
    const QDateTime created = now().addDays(-3);
    FAQItem item;
    item.question = QStringLiteral("營業時間");
    // The blank line and the spaces around the second alias are deliberate. The indexed text
    // expected below has the question first, then one trimmed alias per line, without the empty
    // piece and without the answer.
    item.aliases = QStringLiteral("幾點開門\n\n 週末有開嗎 ");
    item.answer = QStringLiteral("每天 10:00 到 20:00");
    item.createdAt = created;
    advanceSeconds(90);
    auto saved = store->saveFAQ(item);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->id);
    EXPECT_EQ(saved->createdAt, created);
    EXPECT_EQ(saved->updatedAt, now());
    EXPECT_EQ(texts(QStringLiteral("SELECT tokens FROM faq_fts WHERE faqId = ?"), *saved->id),
              QStringList{TextTokenizer::ftsDocument(QStringLiteral("營業時間\n幾點開門\n週末有開嗎"))});

    auto all = store->allFAQs();
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, QList<FAQItem>{*saved});
}

// Saving an item that carries an id replaces its row. Both counts must stay at 1, because a
// full-text row left over from the first save would let the entry be found by an alias it no
// longer has.
TEST_F(FAQStoreTest, SavingTheReturnedItemUpdatesItsRowAndItsFullTextRow)
{
    FAQItem saved = saveFAQ(QStringLiteral("停車資訊"), QStringLiteral("哪裡可以停車"));
    saved.aliases = QStringLiteral("附近有車位嗎");
    advanceSeconds(60);
    auto again = store->saveFAQ(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, saved.id);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM faq")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM faq_fts")), 1);
    // The old alias is gone from the index, the new one is in it.
    EXPECT_TRUE(matchFAQ(QStringLiteral("哪裡可以")).isEmpty());
    EXPECT_EQ(matchFAQ(QStringLiteral("車位")).size(), 1);
}

// The save does not write the new id back into its argument, so the same item saved twice makes
// two rows. An id set by the caller is used as it is, even when no row has it yet, as 500 shows
// here.
TEST_F(FAQStoreTest, SavingAnItemWithoutIdTwiceStoresTwoRowsAndAGivenIdIsKept)
{
    FAQItem item;
    item.question = QStringLiteral("付款方式");
    item.answer = QStringLiteral("現金");
    item.createdAt = now();
    ASSERT_TRUE(store->saveFAQ(item));
    ASSERT_TRUE(store->saveFAQ(item));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM faq")), 2);

    item.id = 500;
    auto withId = store->saveFAQ(item);
    ASSERT_TRUE(withId);
    EXPECT_EQ(withId->id, 500);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM faq WHERE id = 500")), 1);
}

// The order follows the time of the last save and not that of creation. The first entry is saved
// at 0 seconds, the second at 1 and the first again at 2, so the first leads although it is the
// older row.
TEST_F(FAQStoreTest, AllFAQsListsTheLatestSavedFirst)
{
    const FAQItem first = saveFAQ(QStringLiteral("一"));
    advanceSeconds(1);
    const FAQItem second = saveFAQ(QStringLiteral("二"));
    advanceSeconds(1);
    FAQItem resaved = first;
    resaved.answer = QStringLiteral("新答案");
    ASSERT_TRUE(store->saveFAQ(resaved));
    auto all = store->allFAQs();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).id, first.id);
    EXPECT_EQ(all->at(1).id, second.id);
}

TEST_F(FAQStoreTest, EntriesAndDocumentsSavedAtTheSameInstantListTheLaterFirst)
{
    // A fast store saves two entries within one millisecond; the list must not
    // leave their order to the query plan.
    const FAQItem one = saveFAQ(QStringLiteral("一"));
    // The clock is not advanced between these saves, so the three entries share one updatedAt and
    // only the tie rule can order them: the later row comes first. The documents below are held to
    // the same rule.
    const FAQItem two = saveFAQ(QStringLiteral("二"));
    const FAQItem three = saveFAQ(QStringLiteral("三"));
    auto faqs = store->allFAQs();
    ASSERT_TRUE(faqs);
    QList<std::optional<qint64>> faqIds;
    for (const FAQItem &item : *faqs)
        faqIds.append(item.id);
    EXPECT_EQ(faqIds, (QList<std::optional<qint64>>{three.id, two.id, one.id}));

    const KnowledgeDocument a = saveDocument(QStringLiteral("甲"), QStringLiteral("甲的內容"));
    const KnowledgeDocument b = saveDocument(QStringLiteral("乙"), QStringLiteral("乙的內容"));
    auto documents = store->allDocuments();
    ASSERT_TRUE(documents);
    ASSERT_EQ(documents->size(), 2);
    EXPECT_EQ(documents->at(0).id, b.id);
    EXPECT_EQ(documents->at(1).id, a.id);
}

TEST_F(FAQStoreTest, FailedSaveLeavesNothingBehind)
{
    FAQItem item;
    item.question = QStringLiteral("沒有建立時間");
    item.answer = QStringLiteral("答案");
    // createdAt never set: the NOT NULL column refuses the row and the unit rolls back.
    auto saved = store->saveFAQ(item);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().message.isEmpty());
    // A save writes to both tables, so both must be empty. An entry without its full-text row
    // could not be found, and a full-text row without its entry would point at nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM faq")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM faq_fts")), 0);
}

TEST_F(FAQStoreTest, DeleteRemovesTheEntryAndItsFullTextRow)
{
    const FAQItem kept = saveFAQ(QStringLiteral("營業時間"));
    const FAQItem gone = saveFAQ(QStringLiteral("營業地址"));
    ASSERT_TRUE(store->deleteFAQ(*gone.id));
    ASSERT_TRUE(store->deleteFAQ(98765)); // no such row: no error
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM faq")), 1);
    // The condition with -1 excludes no entry here; it only gives texts() the placeholder it
    // binds. The result is therefore the whole index, which must hold the kept entry and nothing
    // else.
    EXPECT_EQ(texts(QStringLiteral("SELECT CAST(faqId AS TEXT) FROM faq_fts WHERE faqId <> ?"), -1),
              QStringList{QString::number(*kept.id)});
}

// ---- FAQ matching -----------------------------------------------------------

TEST_F(FAQStoreTest, EqualQuestionKeysScoreOne)
{
    // The stored question and the asked text differ by 請問 and the question mark. Both reduce to
    // the same key, so the confidence is exactly 1, while matchedQuestion still gives the question
    // in its stored form.
    saveFAQ(QStringLiteral("營業時間"));
    const auto matches = matchFAQ(QStringLiteral("請問營業時間？"));
    ASSERT_EQ(matches.size(), 1);
    EXPECT_DOUBLE_EQ(matches.first().confidence, 1.0);
    EXPECT_EQ(matches.first().matchedQuestion, QStringLiteral("營業時間"));
}

TEST_F(FAQStoreTest, ContainedKeyScoresByItsShareAndAliasesCount)
{
    // The question itself has nothing to do with the text; the alias is what matches. Its
    // 4-character key lies inside the 6-character key of 週末營業時間, which gives 0.75 + 0.25 * 4 / 6,
    // about 0.917. matchedQuestion names the alias, not the entry's main question.
    saveFAQ(QStringLiteral("付款方式"), QStringLiteral("營業時間"));
    const auto matches = matchFAQ(QStringLiteral("週末營業時間"));
    ASSERT_EQ(matches.size(), 1);
    EXPECT_NEAR(matches.first().confidence, 0.75 + 0.25 * 4.0 / 6.0, 1e-9);
    EXPECT_EQ(matches.first().matchedQuestion, QStringLiteral("營業時間"));
}

TEST_F(FAQStoreTest, DisabledEntriesNeverMatchAndAnswersAreNotIndexed)
{
    saveFAQ(QStringLiteral("營業時間"), QString(), QStringLiteral("答案"), false);
    EXPECT_TRUE(matchFAQ(QStringLiteral("營業時間")).isEmpty());

    // 悠遊卡 occurs only in the answer. The index holds the question and the aliases, so a word from
    // the answer does not lead to the entry.
    saveFAQ(QStringLiteral("付款方式"), QString(), QStringLiteral("我們接受悠遊卡"));
    EXPECT_TRUE(matchFAQ(QStringLiteral("悠遊卡")).isEmpty());
}

TEST_F(FAQStoreTest, OnlyTwentyFullTextCandidatesAreScored)
{
    // Twenty-five entries share 停車, but the candidate cap of 20 is applied before the caller's
    // limit. A limit of 100 therefore yields 20, a limit of 3 cuts the scored list further, and a
    // limit of 0 gives an empty list rather than an unlimited one.
    for (int i = 0; i < 25; ++i)
        saveFAQ(QStringLiteral("停車問題%1").arg(i));
    EXPECT_EQ(matchFAQ(QStringLiteral("停車"), 100).size(), 20);
    EXPECT_EQ(matchFAQ(QStringLiteral("停車"), 3).size(), 3);
    EXPECT_TRUE(matchFAQ(QStringLiteral("停車"), 0).isEmpty());
}

TEST_F(FAQStoreTest, EveryEnabledCandidateIsKeptEvenWithConfidenceZero)
{
    // The full-text index folds the accent, the tokens do not: a candidate with
    // nothing in common by similarity.
    saveFAQ(QStringLiteral("CAFE"));
    const auto matches = matchFAQ(QStringLiteral("café"));
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches.first().confidence, 0.0);
    EXPECT_EQ(matches.first().matchedQuestion, QStringLiteral("CAFE"));
}

TEST_F(FAQStoreTest, TextsWithoutTermsMatchNothing)
{
    saveFAQ(QStringLiteral("營業時間"));
    // A null string, punctuation alone and emoji alone have to come back as a successful empty
    // result. The search must not treat a text without terms as an error.
    for (const QString &text : {QString(), QStringLiteral("？！"), QStringLiteral("🙂👍🏽")}) {
        EXPECT_TRUE(matchFAQ(text).isEmpty());
        auto chunks = store->searchChunks(text, 20);
        ASSERT_TRUE(chunks);
        EXPECT_TRUE(chunks->isEmpty());
    }
    EXPECT_TRUE(matchDocumentQA(QStringLiteral("的了嗎？")).isEmpty());
}

// ---- documents ----------------------------------------------------------------

const QString paymentDocument = QStringLiteral(
    "# 付款方式\n"
    "本店接受現金與行動支付。\n"
    "\n"
    "Q: 可以刷卡嗎？\n"
    "其他問法：收信用卡嗎\n"
    "可以，接受各大信用卡。\n"
    "\n"
    "問：可以分期嗎？\n"
    "滿三千元可分三期。\n");

// The sample document has a heading, running text and two pairs, one opened with "Q:" and one with
// "問：". This covers what a single save has to derive from the content: passages, their full-text
// rows and the pairs.
TEST_F(FAQStoreTest, SavingADocumentStoresPassagesFullTextRowsAndPairs)
{
    advanceSeconds(30);
    const KnowledgeDocument saved = saveDocument(QStringLiteral("付款說明"), paymentDocument);
    ASSERT_TRUE(saved.id);
    EXPECT_EQ(saved.updatedAt, now());
    EXPECT_EQ(saved.sourceType, QStringLiteral("text"));

    // The expected passages come from the store's own chunker, so this test pins down how they are
    // stored and not where the text is cut. valueOr(-1) turns a failed count into a number that no
    // list size can equal.
    const auto expected = store->chunker().chunk(paymentDocument);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(store->chunkCount().valueOr(-1), expected.size());
    // Each row is joined into one string, with the passage's tokens fetched by its id. In SQLite,
    // joining with NULL gives NULL, so a passage without a full-text row would not read as the
    // expected string.
    const QStringList stored = texts(QStringLiteral("SELECT ordinal || '|' || heading || '|' || content || '|' || "
                                                    "(SELECT tokens FROM chunk_fts WHERE chunkId = chunk.id) "
                                                    "FROM chunk WHERE documentId = ? ORDER BY ordinal"),
                                     *saved.id);
    ASSERT_EQ(stored.size(), expected.size());
    // Ordinals start at 0 and follow the chunker's order. The indexed text is the title, the
    // heading and the content, one after the other on separate lines, which is why a passage can
    // be found by the title of its document. Tests that insert passages by SQL build the same
    // three parts.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto &chunk = expected.at(i);
        EXPECT_EQ(stored.at(i), QString::number(i) + QLatin1Char('|') + chunk.heading + QLatin1Char('|') + chunk.content
                                    + QLatin1Char('|')
                                    + TextTokenizer::ftsDocument(QStringLiteral("付款說明\n") + chunk.heading
                                                                 + QLatin1Char('\n') + chunk.content));
    }
    // The alias line goes into the aliases column without its 其他問法 label. The second pair has no
    // such line, so its aliases are empty and two bars stand next to each other.
    EXPECT_EQ(texts(QStringLiteral("SELECT question || '|' || aliases || '|' || answer FROM doc_qa "
                                   "WHERE documentId = ? ORDER BY id"),
                    *saved.id),
              (QStringList{QStringLiteral("可以刷卡嗎？|收信用卡嗎|可以，接受各大信用卡。"),
                           QStringLiteral("可以分期嗎？||滿三千元可分三期。")}));
    EXPECT_EQ(store->documentQACounts(), (QHash<qint64, qint64>{{*saved.id, 2}}));
}

TEST_F(FAQStoreTest, SavingADocumentAgainReplacesEverythingDerived)
{
    const KnowledgeDocument first = saveDocument(QStringLiteral("付款說明"), paymentDocument);
    // The passage ids are noted before the second save. The new passage must have an id that none
    // of the old ones had, so an id kept from before the save cannot silently come to mean
    // different text.
    const QStringList oldIds =
        texts(QStringLiteral("SELECT CAST(id AS TEXT) FROM chunk WHERE documentId = ?"), *first.id);
    advanceSeconds(60);
    KnowledgeDocument edited = first;
    // The new content gives a single passage and a single pair. Counts of 1 below thus show that
    // the passages, full-text rows and pairs of the longer first version are gone, while the
    // document keeps its id and its creation time.
    edited.content = QStringLiteral("Q: 有停車場嗎？\n有，地下一樓。");
    auto saved = store->saveDocument(edited);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, first.id);
    EXPECT_EQ(saved->createdAt, first.createdAt);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM document")), 1);

    const QStringList newIds =
        texts(QStringLiteral("SELECT CAST(id AS TEXT) FROM chunk WHERE documentId = ?"), *first.id);
    ASSERT_EQ(newIds.size(), 1);
    EXPECT_FALSE(oldIds.contains(newIds.first()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM chunk_fts")), 1);
    EXPECT_EQ(texts(QStringLiteral("SELECT question FROM doc_qa WHERE documentId = ?"), *first.id),
              QStringList{QStringLiteral("有停車場嗎？")});
    auto all = store->allDocuments();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1);
    EXPECT_EQ(all->first(), *saved);
}

// A document without content is still a valid document. It is stored and listed, and it merely has
// no derived rows; it is also absent from documentQACounts instead of appearing there with a count
// of 0.
TEST_F(FAQStoreTest, EmptyDocumentHasNoPassagesAndNoPairs)
{
    const KnowledgeDocument saved = saveDocument(QStringLiteral("空白"), QString());
    ASSERT_TRUE(saved.id);
    EXPECT_EQ(store->chunkCount().valueOr(-1), 0);
    EXPECT_TRUE(store->documentQACounts().isEmpty());
    EXPECT_EQ(store->allDocuments().valueOr({}).size(), 1);
}

TEST_F(FAQStoreTest, DeletingADocumentRemovesItsPassagesRowsAndPairs)
{
    // The document that stays has one passage and one pair, so each count must end at 1. Zero
    // would mean the deletion reached too far, and more would mean rows of the deleted document
    // were left behind. Deleting an unknown id is no error.
    const KnowledgeDocument kept = saveDocument(QStringLiteral("停車"), QStringLiteral("Q: 有停車場嗎？\n有。"));
    const KnowledgeDocument gone = saveDocument(QStringLiteral("付款說明"), paymentDocument);
    ASSERT_TRUE(store->deleteDocument(*gone.id));
    ASSERT_TRUE(store->deleteDocument(424242));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM chunk")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM chunk_fts")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM doc_qa")), 1);
    EXPECT_EQ(store->documentQACounts(), (QHash<qint64, qint64>{{*kept.id, 1}}));
}

// ---- document pairs -------------------------------------------------------------

TEST_F(FAQStoreTest, DocumentPairsNeedHalfTheLongerKeyToCountAsContained)
{
    saveDocument(QStringLiteral("營業"), QStringLiteral("Q: 營業時間\n每天 10:00 開門。"));
    // 營業時間 (4) inside a 10-character key: ratio 0.4, below the pairs' 0.5.
    const QString longQuestion = QStringLiteral("假日週末晚間營業時間");
    const auto far = matchDocumentQA(longQuestion);
    ASSERT_EQ(far.size(), 1);
    // With the ratio below the minimum, the score falls back to plain similarity. A contained key
    // scores at least 0.75, so a value under 0.75 shows that the containment rule was not applied.
    EXPECT_NEAR(far.first().confidence, TextTokenizer::similarity(longQuestion, QStringLiteral("營業時間")), 1e-12);
    EXPECT_LT(far.first().confidence, 0.75);

    // Here the ratio is 4 / 6, about 0.67, which is above 0.5, so the pair gets the containment
    // score.
    const auto near = matchDocumentQA(QStringLiteral("週末營業時間"));
    ASSERT_EQ(near.size(), 1);
    EXPECT_NEAR(near.first().confidence, 0.75 + 0.25 * 4.0 / 6.0, 1e-9);

    // The same entry as an FAQ gets the containment score from any ratio.
    saveFAQ(QStringLiteral("營業時間"));
    // The ratio is the same 0.4 that was too small for the pair. FAQ entries have no minimum, so
    // the score is 0.75 + 0.25 * 4 / 10 = 0.85.
    const auto faq = matchFAQ(longQuestion);
    ASSERT_EQ(faq.size(), 1);
    EXPECT_NEAR(faq.first().confidence, 0.85, 1e-9);
}

TEST_F(FAQStoreTest, DocumentPairMatchesCarryThePairAsAnEnabledEntry)
{
    const KnowledgeDocument document =
        saveDocument(QStringLiteral("付款"), QStringLiteral("Q: 可以刷卡嗎？\n其他問法：收信用卡嗎\n可以。"));
    // Moving the clock after the save separates the two possible times. The match must carry the
    // time of the matching as createdAt and updatedAt, not the time at which the document was
    // saved.
    advanceSeconds(5);
    const auto matches = matchDocumentQA(QStringLiteral("收信用卡嗎"));
    ASSERT_EQ(matches.size(), 1);
    const FAQMatch &match = matches.first();
    // The identifier of such a match is the id of the doc_qa row, not that of the document. These
    // ids are independent of FAQ ids, so a number alone does not tell which kind of match it came
    // from.
    EXPECT_EQ(match.identifier(), scalar(QStringLiteral("SELECT id FROM doc_qa")));
    EXPECT_EQ(match.faq.question, QStringLiteral("可以刷卡嗎？"));
    EXPECT_EQ(match.faq.aliases, QStringLiteral("收信用卡嗎"));
    EXPECT_EQ(match.faq.answer, QStringLiteral("可以。"));
    EXPECT_TRUE(match.faq.enabled);
    EXPECT_EQ(match.faq.createdAt, now());
    EXPECT_EQ(match.faq.updatedAt, now());
    EXPECT_DOUBLE_EQ(match.confidence, 1.0);
    EXPECT_EQ(match.matchedQuestion, QStringLiteral("收信用卡嗎"));
    Q_UNUSED(document)
}

// Unlike FAQ candidates, which stay in the list even at confidence 0, pairs with a score of 0 are
// dropped. Two pairs with the same question tie at the same confidence, and the one with the lower
// row id has to come first, so that a limit of 1 cuts predictably.
TEST_F(FAQStoreTest, DocumentPairsNeverScoreZeroAndTiesKeepRowOrder)
{
    saveDocument(QStringLiteral("甲"), QStringLiteral("Q: 寵物可以進來嗎？\n可以。"));
    saveDocument(QStringLiteral("乙"), QStringLiteral("Q: 寵物可以進來嗎？\n要牽繩。\nQ: 營業時間\n十點。"));
    const auto matches = matchDocumentQA(QStringLiteral("寵物可以進來嗎"), 10);
    ASSERT_EQ(matches.size(), 2); // the unrelated pair scores 0 and is left out
    EXPECT_EQ(matches.at(0).confidence, matches.at(1).confidence);
    EXPECT_LT(matches.at(0).identifier(), matches.at(1).identifier());
    EXPECT_EQ(matches.at(0).faq.answer, QStringLiteral("可以。"));
    EXPECT_EQ(matchDocumentQA(QStringLiteral("寵物可以進來嗎"), 1).size(), 1);
}

TEST_F(FAQStoreTest, PairAliasesAreLineFeedPiecesAsStored)
{
    // The pair is written by SQL to get an aliases value with an empty line and padding in it.
    // Pair aliases are split at line feeds and not trimmed, whereas FAQ aliases are trimmed.
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES "
                                  "(1, 't', '', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')"));
        db.prepare(QStringLiteral("INSERT INTO doc_qa(documentId, question, aliases, answer) VALUES (1, ?, ?, ?)"))
            .bindAll(QStringLiteral("付款方式"), QStringLiteral("信用卡\n\n  刷卡 "), QStringLiteral("可以"))
            .run();
    }));
    const auto matches = matchDocumentQA(QStringLiteral("刷卡"));
    ASSERT_EQ(matches.size(), 1);
    EXPECT_DOUBLE_EQ(matches.first().confidence, 1.0);
    // The padding does not affect the key, so the confidence is 1, but the piece is returned with
    // its spaces just as it was stored.
    EXPECT_EQ(matches.first().matchedQuestion, QStringLiteral("  刷卡 "));
}

// ---- passages -----------------------------------------------------------------

TEST_F(FAQStoreTest, SearchChunksRanksByBm25AndMeasuresCoverageOfTheOwnText)
{
    saveDocument(QStringLiteral("付款說明"), paymentDocument);
    saveDocument(QStringLiteral("交通"), QStringLiteral("## 停車\n附近有收費停車場，步行三分鐘。"));
    saveDocument(QStringLiteral("營業資訊"), QStringLiteral("## 營業時間\n平日 10:00 到 20:00。"));

    // 刷卡 is only in the pair's question; its synonym 信用卡 is in the answer too.
    const QString question = QStringLiteral("可以刷卡嗎");
    auto hits = store->searchChunks(question, 20);
    ASSERT_TRUE(hits);
    ASSERT_FALSE(hits->isEmpty());
    // SQLite's own bm25() gives better rows smaller numbers. The value in a hit runs the other
    // way, so it must not rise from one hit to the next.
    for (qsizetype i = 0; i + 1 < hits->size(); ++i)
        EXPECT_GE(hits->at(i).bm25, hits->at(i + 1).bm25);
    for (const ChunkHit &hit : *hits) {
        // Coverage is measured with the question as asked, without the synonyms that the search
        // adds. The title, heading and content are joined without separators, and the comparison
        // is exact, so the store has to build the same string.
        EXPECT_EQ(hit.coverage,
                  TextTokenizer::coverage(question, hit.documentTitle + hit.heading + hit.content));
    }
    EXPECT_EQ(hits->first().documentTitle, QStringLiteral("付款說明"));

    // A question that names a document's title finds its passages.
    auto byTitle = store->searchChunks(QStringLiteral("交通"), 20);
    ASSERT_TRUE(byTitle);
    ASSERT_EQ(byTitle->size(), 1);
    EXPECT_EQ(byTitle->first().heading, QStringLiteral("停車"));
    EXPECT_EQ(byTitle->first().content, QStringLiteral("附近有收費停車場，步行三分鐘。"));

    // The limit caps the hits.
    auto limited = store->searchChunks(QStringLiteral("時間 停車 付款"), 1);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->size(), 1);
}

TEST_F(FAQStoreTest, SearchChunksFindsPassagesThroughSynonymsOnly)
{
    saveDocument(QStringLiteral("說明"), QStringLiteral("本店接受信用卡。"));
    auto hits = store->searchChunks(QStringLiteral("刷卡"), 20);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1);
    EXPECT_EQ(hits->first().content, QStringLiteral("本店接受信用卡。"));
}

// ---- the matchers against their definition ---------------------------------------

// The matchers keep their candidates and scoring features in memory; their
// answers must be the ones the definition gives: FAQ candidates as the best 20
// of "SELECT faqId FROM faq_fts WHERE faq_fts MATCH ? ORDER BY bm25(faq_fts)
// LIMIT 20", every pair of doc_qa for the document matcher, each scored with
// bestScore and sorted stably by confidence.
class MatcherDefinitionTest : public FAQStoreTest
{
protected:
    // Rebuilds the FAQ matcher's answer from its definition, without anything kept in memory. A
    // text that gives no full-text query has no candidates and so no matches.
    QList<FAQMatch> definedFAQMatches(const QString &text, int limit)
    {
        const auto query = TextTokenizer::ftsQuery(text, 60);
        if (!query)
            return {};
        auto items = store->dbQueue().read([&](SqlConnection &db) {
            QList<qint64> ids;
            {
                // The ids are collected in rank order before any entry is read. That order matters
                // later: the sort by confidence is stable, so entries with equal confidence stay
                // in their bm25 order. The enclosing block ends this statement before the lookups
                // begin.
                SqlStatement select = db.prepare(QStringLiteral(
                    "SELECT faqId FROM faq_fts WHERE faq_fts MATCH ? ORDER BY bm25(faq_fts) LIMIT 20"));
                select.bind(*query);
                while (select.step())
                    ids.append(select.int64(0));
            }
            QList<FAQItem> found;
            for (qint64 id : ids) {
                SqlStatement select = db.prepare(QStringLiteral("SELECT * FROM faq WHERE id = ?"));
                select.bind(id);
                // A disabled entry is skipped only after the 20 candidates are chosen. It
                // therefore uses up a place, and the answer may hold fewer than 20 matches
                // although more enabled entries would fit the text.
                if (!select.step() || !select.flag(u"enabled"))
                    continue;
                FAQItem item;
                item.id = select.int64(u"id");
                item.question = select.text(u"question");
                item.aliases = select.text(u"aliases");
                item.answer = select.text(u"answer");
                item.enabled = true;
                item.createdAt = select.time(u"createdAt");
                item.updatedAt = select.time(u"updatedAt");
                found.append(item);
            }
            return found;
        });
        EXPECT_TRUE(items);
        QList<FAQMatch> matches;
        for (const FAQItem &item : items.valueOr({})) {
            // The minimum ratio is 0, so a contained key counts at any length ratio. A score of 0
            // is kept, unlike in the pair version below.
            const auto best = KnowledgeStore::bestScore(text, item.allQuestions(), 0);
            matches.append({item, best.score, best.question});
        }
        return sortedAndCut(matches, limit);
    }

    // Rebuilds the pair matcher's answer by scoring each row of doc_qa, with no full-text step to
    // choose candidates. A text whose key is empty matches nothing, whatever the table holds.
    QList<FAQMatch> definedPairMatches(const QString &text, int limit)
    {
        if (KnowledgeStore::questionKey(text).isEmpty())
            return {};
        auto pairs = store->dbQueue().read([](SqlConnection &db) {
            QList<FAQItem> all;
            SqlStatement select = db.prepare(QStringLiteral("SELECT id, question, aliases, answer FROM doc_qa"));
            while (select.step()) {
                FAQItem item;
                item.id = select.int64(0);
                item.question = select.text(1);
                item.aliases = select.text(2);
                item.answer = select.text(3);
                all.append(item);
            }
            return all;
        });
        EXPECT_TRUE(pairs);
        QList<FAQMatch> matches;
        for (FAQItem item : pairs.valueOr({})) {
            QStringList candidates{item.question};
            // The question comes first and the aliases follow in stored order, because bestScore
            // keeps the earlier candidate when two score the same. Empty pieces are dropped, but
            // the others are not trimmed.
            for (const QString &alias : item.aliases.split(QLatin1Char('\n'))) {
                if (!alias.isEmpty())
                    candidates.append(alias);
            }
            const auto best = KnowledgeStore::bestScore(text, candidates, 0.5);
            if (best.score <= 0)
                continue;
            // The query reads no flag and no times from doc_qa, so these fields are filled in as
            // the matcher does: enabled, with both times set to the current clock. Without this
            // the comparison of whole matches would fail.
            item.enabled = true;
            item.createdAt = now();
            item.updatedAt = now();
            matches.append({item, best.score, best.question});
        }
        return sortedAndCut(matches, limit);
    }

    // The stable sort leaves equal confidences in the order they came in. The cut follows the
    // sort, so a limit of 0 gives an empty list and a limit beyond the size keeps everything.
    static QList<FAQMatch> sortedAndCut(QList<FAQMatch> matches, int limit)
    {
        std::stable_sort(matches.begin(), matches.end(),
                         [](const FAQMatch &a, const FAQMatch &b) { return a.confidence > b.confidence; });
        return matches.mid(0, limit);
    }

    // A limit of 20 shows the full candidate set of the FAQ matcher, and 5 shows the cut. Whole
    // lists are compared, so the order, the confidence, the matched question and the entry's
    // fields have to agree. The text is printed on failure because it is often random.
    void expectDefinedAnswers(const QString &text)
    {
        EXPECT_EQ(matchFAQ(text, 20), definedFAQMatches(text, 20)) << text.toStdString();
        EXPECT_EQ(matchFAQ(text, 5), definedFAQMatches(text, 5)) << text.toStdString();
        EXPECT_EQ(matchDocumentQA(text, 50), definedPairMatches(text, 50)) << text.toStdString();
    }
};

// Joins between 1 and maxPieces random pieces, with repeats allowed. Content words are mixed with
// particles, single characters, a blank and Latin text, so that questions overlap in part and some
// consist of particles alone. A fixed seed repeats the texts on one standard library, but the
// standard does not fix the distributions' output across libraries.
QString pieceText(std::mt19937 &random, int maxPieces)
{
    static const QStringList pieces = {
        QStringLiteral("請問"), QStringLiteral("嗎"),   QStringLiteral("？"),   QStringLiteral("營業"),
        QStringLiteral("時間"), QStringLiteral("週末"), QStringLiteral("可以"), QStringLiteral("刷卡"),
        QStringLiteral("卡"),   QStringLiteral("了"),   QStringLiteral("的"),   QStringLiteral("停車場"),
        QStringLiteral("有"),   QStringLiteral(" "),    QStringLiteral("iPhone"), QStringLiteral("15"),
        QStringLiteral("貓"),   QStringLiteral("狗"),   QStringLiteral("你們"), QStringLiteral("幾點"),
    };
    std::uniform_int_distribution<int> count(1, maxPieces);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString text;
    for (int i = count(random); i > 0; --i)
        text += pieces.at(pick(random));
    return text;
}

TEST_F(MatcherDefinitionTest, AnswersAreTheDefinedOnesOnACrowdedTable)
{
    std::mt19937 random(5);
    // Many entries share 嗎, 請問 and the like, so more than 20 compete for
    // every question; some are disabled, some repeat others.
    for (int i = 0; i < 150; ++i) {
        // One entry in seven has the same question, 21 of the 150, which is more than the 20
        // candidate places. One in three has two aliases, and one in eleven, 13 in total, is
        // disabled.
        const QString question = i % 7 == 6 ? QStringLiteral("營業時間") : pieceText(random, 6);
        saveFAQ(question, i % 3 ? QString() : pieceText(random, 4) + QLatin1Char('\n') + pieceText(random, 3),
                QStringLiteral("答"), i % 11 != 10);
    }
    QString content;
    for (int i = 0; i < 80; ++i) {
        content += QStringLiteral("Q: ") + pieceText(random, 6) + QLatin1Char('\n');
        // Pairs with an odd index get an alias line with two alternatives, separated by a
        // full-width slash.
        if (i % 2)
            content += QStringLiteral("其他問法：") + pieceText(random, 4) + QStringLiteral("／") + pieceText(random, 3)
                + QLatin1Char('\n');
        content += QStringLiteral("答案。\n\n");
    }
    saveDocument(QStringLiteral("問答"), content);

    for (int q = 0; q < 120; ++q)
        expectDefinedAnswers(pieceText(random, 8));
    // Questions that share only single characters with the entries, among them
    // one whose content words are a single character (卡了嗎: 卡).
    for (const QString &text : {QStringLiteral("卡了嗎"), QStringLiteral("卡"), QStringLiteral("貓狗"),
                                QStringLiteral("嗎？"), QStringLiteral("請問"), QStringLiteral("15")})
        expectDefinedAnswers(text);
}

TEST_F(MatcherDefinitionTest, AnswersFollowEverySaveAndDelete)
{
    const FAQItem card = saveFAQ(QStringLiteral("可以刷卡嗎"));
    saveFAQ(QStringLiteral("有停車場嗎"));
    const KnowledgeDocument document =
        saveDocument(QStringLiteral("付款"), QStringLiteral("Q: 收現金嗎？\n收。\n\nQ: 可以分期嗎？\n可以。"));
    const QString question = QStringLiteral("請問可以刷卡嗎？");
    // This first comparison also makes the matchers load what they keep in memory. Without it, the
    // later ones could pass simply because nothing had been loaded before the writes.
    expectDefinedAnswers(question);

    // The old question text moves into the aliases and the main question changes. The entry must
    // still be found under its old id, with the alias as the matched question.
    FAQItem edited = card;
    edited.question = QStringLiteral("收信用卡嗎");
    edited.aliases = QStringLiteral("可以刷卡嗎？");
    ASSERT_TRUE(store->saveFAQ(edited));
    expectDefinedAnswers(question);
    ASSERT_FALSE(matchFAQ(question).isEmpty());
    EXPECT_EQ(matchFAQ(question).first().identifier(), *card.id);
    EXPECT_EQ(matchFAQ(question).first().matchedQuestion, QStringLiteral("可以刷卡嗎？"));

    ASSERT_TRUE(store->deleteFAQ(*card.id));
    expectDefinedAnswers(question);
    for (const FAQMatch &match : matchFAQ(question, 20))
        EXPECT_NE(match.identifier(), *card.id);

    KnowledgeDocument rewritten = document;
    rewritten.content = QStringLiteral("Q: 可以刷卡嗎？\n可以。");
    // Passing the existing id replaces the document. Its two former pairs disappear and one pair
    // remains, whose key equals that of the question, hence one match with confidence 1.
    saveDocument(rewritten.title, rewritten.content, rewritten.id);
    expectDefinedAnswers(question);
    ASSERT_EQ(matchDocumentQA(question).size(), 1);
    EXPECT_DOUBLE_EQ(matchDocumentQA(question).first().confidence, 1.0);

    ASSERT_TRUE(store->deleteDocument(*document.id));
    expectDefinedAnswers(question);
    EXPECT_TRUE(matchDocumentQA(question).isEmpty());

    // Pairs written by SQL of another part of the program are seen as well.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES (50, 't', 'c', "
                                  "'2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000');"
                                  "INSERT INTO doc_qa(documentId, question, answer) VALUES (50, '可以刷卡嗎', '可以')"));
    }));
    // The row was written through the queue and not through a save method, so the matcher has to
    // notice the change in the database itself. The earlier document is deleted, which leaves this
    // pair as the only match.
    expectDefinedAnswers(question);
    EXPECT_EQ(matchDocumentQA(question).size(), 1);
}

// Pairs whose questions contain one another (keys of 2 to 14 characters,
// Latin words among the Han ones), many equal questions (equal confidences
// beyond the limit) and questions that share nothing: the pair matcher's
// answers, cut at several limits, are the defined ones.
TEST_F(MatcherDefinitionTest, PairAnswersAreTheDefinedOnesForContainedKeysAndTies)
{
    const QString base = QStringLiteral("週末營業時間停車場可以刷卡預約iPhone維修");
    std::mt19937 random(13);
    // Cuts a random piece of 2 to 14 characters from base. The start stays at least 2 characters
    // before the end, which keeps the lower bound of the length from exceeding the upper one, as
    // the distribution requires. With the 23 characters of base, a start at 21 allows only length
    // 2.
    const auto slice = [&] {
        const qsizetype from = std::uniform_int_distribution<qsizetype>(0, base.size() - 2)(random);
        const qsizetype length = std::uniform_int_distribution<qsizetype>(2, std::min<qsizetype>(14, base.size() - from))(random);
        return base.mid(from, length);
    };
    QString content;
    for (int i = 0; i < 120; ++i) {
        // One pair in six asks 營業時間, which makes 20 equal questions. A limit of 3 therefore cuts
        // through a group of ties, where only a correct tie order gives the defined answer.
        const QString question = i % 6 == 0 ? QStringLiteral("營業時間") : slice() + (i % 2 ? QStringLiteral("嗎？") : QString());
        content += QStringLiteral("Q: ") + question + QLatin1Char('\n');
        if (i % 3 == 0)
            content += QStringLiteral("其他問法：") + slice() + QStringLiteral("／") + pieceText(random, 3) + QLatin1Char('\n');
        content += QStringLiteral("答。\n\n");
    }
    saveDocument(QStringLiteral("問答"), content);
    // Makes sure the text was really parsed into pairs. With an empty table, the matcher and the
    // definition would agree on empty lists and the comparison would prove nothing.
    ASSERT_GT(scalar(QStringLiteral("SELECT COUNT(*) FROM doc_qa")), 100);

    QStringList questions = {QStringLiteral("營業時間"), QStringLiteral("請問營業時間"), QStringLiteral("iPhone"),
                             QStringLiteral("完全無關的問題"), QStringLiteral("嗎？"), base};
    for (int q = 0; q < 150; ++q)
        questions.append(q % 2 ? slice() : slice() + pieceText(random, 2));
    for (const QString &text : std::as_const(questions)) {
        // The limits cover a long list, a cut among the best matches and the empty answer.
        for (int limit : {50, 3, 0})
            EXPECT_EQ(matchDocumentQA(text, limit), definedPairMatches(text, limit)) << text.toStdString();
    }
}

using TestSupport::definedPassages;

// Below the passage budget the hits are the defined query's, field for field
// and in its order: passages that repeat each other (equal bm25), a full-text
// row whose passage is gone (left out by the join, so it takes no place in the
// limit), headings, Latin words and texts that reach nothing.
TEST_F(MatcherDefinitionTest, PassageSearchBelowTheBudgetIsTheDefinedQuery)
{
    std::mt19937 random(8);
    QList<qint64> documents;
    for (int d = 0; d < 3; ++d)
        documents.append(*saveDocument(pieceText(random, 2), pieceText(random, 10)).id);
    // Passages written as saveDocument writes them, short enough that the
    // chunker would have joined them.
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        QString previousHeading;
        QString previous;
        for (int i = 0; i < 60; ++i) {
            const qint64 document = documents.at(i % 3);
            // Every fifth passage repeats the heading and content of the one before it. As i % 3
            // differs between neighbours, the copy belongs to another document, so two hits with
            // equal bm25 can still be told apart. The first repeat comes at i = 4, when there is
            // already a passage to copy.
            const bool repeat = i % 5 == 4;
            const QString heading = repeat ? previousHeading : i % 4 ? pieceText(random, 2) : QString();
            const QString content =
                repeat ? previous : pieceText(random, 12) + QStringLiteral("。") + pieceText(random, 8);
            previousHeading = heading;
            previous = content;
            db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (?, ?, ?, ?)"))
                .bindAll(document, qint64(100 + i), heading, content)
                .run();
            const qint64 id = db.lastInsertRowId();
            // The full-text row uses the passage's id both as its rowid and as chunkId.
            db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (?, ?, ?)"))
                .bindAll(id, id, TextTokenizer::ftsDocument(QStringLiteral("t\n") + heading + QLatin1Char('\n') + content))
                .run();
        }
        // No passage has the id 900. The row's tokens match many of the questions, so a search
        // that applied its limit before the join would return one hit too few.
        db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (900, 900, ?)"))
            .bind(TextTokenizer::ftsDocument(QStringLiteral("請問營業時間可以刷卡嗎停車場iPhone 15")))
            .run();
    }));
    // Three passages come from the saved documents and 60 from the loop. The row with id 900 is
    // not among them, as it exists only in the index.
    ASSERT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM chunk")), 63);

    QStringList questions = {QStringLiteral("請問營業時間可以刷卡嗎"), QStringLiteral("iPhone 15"),
                             QStringLiteral("？"), QStringLiteral("完全無關"), QString()};
    for (int q = 0; q < 100; ++q)
        questions.append(pieceText(random, 6));
    for (const QString &text : std::as_const(questions)) {
        for (int limit : {20, 3}) {
            const auto hits = store->searchChunks(text, limit);
            ASSERT_TRUE(hits);
            EXPECT_EQ(*hits, definedPassages(*store, text, limit)) << text.toStdString() << " limit " << limit;
        }
    }
}

// Up to the passage budget every term of the question is searched, exactly as
// defined; beyond it the rarest terms decide which passages are ranked.
TEST_F(MatcherDefinitionTest, PassageSearchKeepsTheRareTermsOfACommonQuestion)
{
    saveDocument(QStringLiteral("停車"), QStringLiteral("本店附設停車場，可停十台車。"));
    saveDocument(QStringLiteral("付款"), QStringLiteral("本店可以刷卡，也收現金。"));
    // The unbounded reference: the ids of the best 20 rows for the question with its synonyms. It
    // dereferences the query directly, so it may only be called with texts that have at least one
    // term.
    const auto defined = [&](const QString &text) {
        auto rows = store->dbQueue().read([&](SqlConnection &db) {
            QList<qint64> ids;
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT chunkId FROM chunk_fts WHERE chunk_fts MATCH ? ORDER BY bm25(chunk_fts) LIMIT 20"));
            select.bind(*TextTokenizer::ftsQuery(TextTokenizer::expandedQuery(text), 60));
            while (select.step())
                ids.append(select.int64(0));
            return ids;
        });
        return rows.valueOr({});
    };
    const auto searched = [&](const QString &text) {
        QList<qint64> ids;
        for (const ChunkHit &hit : store->searchChunks(text, 20).valueOr({}))
            ids.append(hit.id);
        return ids;
    };
    for (const QString &text : {QStringLiteral("請問有停車場嗎"), QStringLiteral("可以刷卡嗎"), QStringLiteral("本店")})
        EXPECT_EQ(searched(text), defined(text)) << text.toStdString();

    // 2,500 passages that all say 本店 and 可以 in a document about something else.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO document(id, title, content, createdAt, updatedAt) VALUES (90, '公告', "
                                  "'c', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')"));
        // Each of these passages holds both 本店 and 可以, so either term alone reaches over 2,000
        // passages, while 刷卡 stays rare. Equal text up to the number makes them rank close
        // together.
        for (int i = 0; i < 2500; ++i) {
            const QString content = QStringLiteral("本店可以提供第%1號服務。").arg(i);
            db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (90, ?, '', ?)"))
                .bindAll(qint64(i), content)
                .run();
            const qint64 id = db.lastInsertRowId();
            db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (?, ?, ?)"))
                .bindAll(id, id, TextTokenizer::ftsDocument(QStringLiteral("公告\n\n") + content))
                .run();
        }
    }));
    // The passage about paying by card still ranks first, and nothing that
    // only shares 本店 and 可以 crowds it out.
    const auto hits = store->searchChunks(QStringLiteral("本店可以刷卡嗎"), 20);
    ASSERT_TRUE(hits);
    ASSERT_FALSE(hits->isEmpty());
    EXPECT_EQ(hits->first().documentTitle, QStringLiteral("付款"));
    // Only the first ids are compared. Above the budget the search leaves out common terms, so the
    // places further down may differ from those of the unbounded query.
    EXPECT_EQ(searched(QStringLiteral("本店可以刷卡嗎")).first(), defined(QStringLiteral("本店可以刷卡嗎")).first());
    // A question of common terms only is still answered, from its rarest ones.
    const auto common = store->searchChunks(QStringLiteral("本店可以"), 20);
    ASSERT_TRUE(common);
    EXPECT_EQ(common->size(), 20);
}

// The terms searched above the passage budget, as first defined: every term's
// passages counted in full, the rarest terms (equal counts in the question's
// order) kept while their passages fit in 2,000, the rarest one always.
QStringList definedBoundedTerms(KnowledgeStore &store, const QStringList &terms)
{
    // Counts each term by itself with a full-text query of that single term. A term found nowhere
    // counts as 0 and stays in the list, so the positions in counts match those in terms.
    auto counts = store.dbQueue().read([&](SqlConnection &db) {
        QList<qint64> rows;
        for (const QString &term : terms) {
            SqlStatement count = db.prepare(QStringLiteral("SELECT COUNT(*) FROM chunk_fts WHERE chunk_fts MATCH ?"));
            count.bind(*TextTokenizer::ftsExpression({term}));
            rows.append(count.step() ? count.int64(0) : 0);
        }
        return rows;
    });
    EXPECT_TRUE(counts);
    QList<qsizetype> order;
    qint64 total = 0;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        order.append(i);
        // The sum runs over terms, so a passage that holds two of them counts twice. A total of
        // exactly 2,000 still fits, and the terms are then returned unchanged.
        total += counts->at(i);
    }
    if (total <= 2000)
        return terms;
    // Sorting positions instead of terms keeps the link to the question's order. Being stable, the
    // sort leaves terms with equal counts in that order, so the earlier one is preferred.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return counts->at(a) < counts->at(b); });
    QList<qsizetype> kept;
    qint64 reached = 0;
    for (qsizetype i : std::as_const(order)) {
        // The first term is taken whatever its count, so a question made of common terms only
        // still searches something. After that, the first term that does not fit ends the loop:
        // the counts only grow from there, so no later one could fit. For counts 1, 5 and 1,999
        // the sum reaches 6, and 2,005 is too much.
        if (!kept.isEmpty() && reached + counts->at(i) > 2000)
            break;
        kept.append(i);
        reached += counts->at(i);
    }
    // Puts the kept terms back into the question's order, since they were chosen by rarity.
    std::sort(kept.begin(), kept.end());
    QStringList bounded;
    for (qsizetype i : std::as_const(kept))
        bounded.append(terms.at(i));
    return bounded;
}

// Above the passage budget the search keeps the terms that full counts of
// every term's passages would keep, whichever terms were counted before: terms
// just below, at and just above the budget, several far beyond it (where only
// exact counts tell the rarest), equal counts, and a term in no passage. The
// same again after more passages are written.
TEST_F(MatcherDefinitionTest, PassageSearchAboveTheBudgetKeepsTheTermsOfFullCounts)
{
    // Describes how often one character occurs. The differing counts make each character a term of
    // known rarity, which lets the cases below be worked out by hand.
    struct Character
    {
        QChar character;
        int passages; // the first this many passages hold it
    };
    QList<Character> characters = {
        {u'甲', 2600}, {u'乙', 2100}, {u'丙', 2300}, {u'丁', 2300}, {u'戊', 2001},
        {u'己', 2000}, {u'庚', 1999}, {u'辛', 5},    {u'癸', 1},    {u'壬', 0},
    };
    // Writes one passage for each i from from up to, but not including, to. Both calls use
    // document 90, hence INSERT OR IGNORE: the second call finds the document already there. The
    // number i at the end of the content makes each passage distinct.
    const auto writePassages = [&](int from, int to) {
        ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
            db.execute(QStringLiteral("INSERT OR IGNORE INTO document(id, title, content, createdAt, updatedAt) "
                                      "VALUES (90, '目錄', 'c', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')"));
            for (int i = from; i < to; ++i) {
                QStringList parts;
                for (const Character &c : characters) {
                    if (i < c.passages)
                        parts.append(QString(i % 3 + 1, c.character)); // frequencies that vary bm25
                }
                parts.append(QString::number(i));
                const QString content = parts.join(QStringLiteral("，"));
                db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (90, ?, '', ?)"))
                    .bindAll(qint64(i), content)
                    .run();
                const qint64 id = db.lastInsertRowId();
                db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (?, ?, ?)"))
                    .bindAll(id, id, TextTokenizer::ftsDocument(QStringLiteral("目錄\n\n") + content))
                    .run();
            }
        }));
    };
    writePassages(0, 2600);

    struct Case
    {
        QString question;
        QStringList kept; // by full counts
    };
    // In this order: a term first counted where it cannot fit is later the
    // rarest of a question whose every term is beyond the budget.
    const QList<Case> cases = {
        {QStringLiteral("辛，甲，乙"), {QStringLiteral("辛")}},
        {QStringLiteral("甲，乙，丙，丁"), {QStringLiteral("乙")}},
        {QStringLiteral("甲，丁，丙"), {QStringLiteral("丁")}},
        {QStringLiteral("甲，戊"), {QStringLiteral("戊")}},
        {QStringLiteral("己"), {QStringLiteral("己")}},
        {QStringLiteral("己，庚"), {QStringLiteral("庚")}},
        {QStringLiteral("辛，癸，庚"), {QStringLiteral("辛"), QStringLiteral("癸")}},
        {QStringLiteral("癸，己"), {QStringLiteral("癸")}},
        {QStringLiteral("壬，甲"), {QStringLiteral("壬")}},
        {QStringLiteral("乙，甲"), {QStringLiteral("乙")}},
    };
    // The second round asks the same questions after further passages are written, so counts
    // remembered from the first round must not be reused.
    for (bool afterWrite : {false, true}) {
        if (afterWrite) {
            // 乙 and 丙 now reach 3,000 passages, more than 甲 and 丁.
            characters[1].passages = 3000;
            characters[2].passages = 3000;
            writePassages(2600, 3000);
        }
        for (const Case &c : cases) {
            const QStringList terms = TextTokenizer::ftsTerms(TextTokenizer::expandedQuery(c.question), 60);
            const QStringList kept = definedBoundedTerms(*store, terms);
            // The lists written by hand describe the first set of counts only. They check the
            // reference function itself; after the write the reference alone says which terms are
            // kept.
            if (!afterWrite) {
                EXPECT_EQ(kept, c.kept) << c.question.toStdString();
            }
            for (int limit : {20, 3}) {
                const auto hits = store->searchChunks(c.question, limit);
                ASSERT_TRUE(hits);
                EXPECT_EQ(*hits, definedPassages(*store, c.question, limit, kept))
                    << c.question.toStdString() << " limit " << limit << (afterWrite ? " after the write" : "");
            }
        }
    }
}

// ---- bestScore ------------------------------------------------------------------

struct BestScoreCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and consist of
    // letters, digits or underscores, as gtest requires.
    const char *name;
    QString text;
    QStringList questions;
    // The smallest share of the longer key that a contained key must make up. The FAQ reference
    // passes 0 and the pair reference 0.5. The bound is inclusive: 4 of 8 characters with a
    // minimum of 0.5 scores 0.75 + 0.25 * 0.5 = 0.875.
    double minContainRatio;
    double score;
    // The candidate expected to be reported. It is empty only when there are no candidates; if
    // none scores above 0, the first one is still reported, so callers must look at the score to
    // tell whether anything matched.
    QString question;
};

class BestScoreTest : public ::testing::TestWithParam<BestScoreCase>
{
};

// Both the score and the chosen candidate are checked, because two candidates can reach the same
// score and only the candidate shows that the earlier one was kept.
TEST_P(BestScoreTest, ScoresTheBestCandidate)
{
    const auto &c = GetParam();
    const auto best = KnowledgeStore::bestScore(c.text, c.questions, c.minContainRatio);
    EXPECT_NEAR(best.score, c.score, 1e-9);
    EXPECT_EQ(best.question, c.question);
}

INSTANTIATE_TEST_SUITE_P(
    KnowledgeStore, BestScoreTest,
    ::testing::Values(
        BestScoreCase{"noCandidates", QStringLiteral("營業時間"), {}, 0, 0, QString()},
        BestScoreCase{"equalKeys", QStringLiteral("請問營業時間？"), {QStringLiteral("營業時間")}, 0, 1,
                      QStringLiteral("營業時間")},
        BestScoreCase{"containedKey", QStringLiteral("週末營業時間"), {QStringLiteral("營業時間")}, 0.5,
                      0.75 + 0.25 * 4.0 / 6.0, QStringLiteral("營業時間")},
        BestScoreCase{"eightAndFour", QStringLiteral("平日假日營業時間"), {QStringLiteral("營業時間")}, 0.5, 0.875,
                      QStringLiteral("營業時間")},
        // A key of 3 characters is too short to count as contained.
        BestScoreCase{"threeCharacterKey", QStringLiteral("營業時間"), {QStringLiteral("營業時")}, 0,
                      TextTokenizer::similarity(QStringLiteral("營業時間"), QStringLiteral("營業時")),
                      QStringLiteral("營業時")},
        // Empty keys are equal, but a key under 2 characters never gets the exact score.
        BestScoreCase{"emptyKeysAreNoMatch", QStringLiteral("？"), {QStringLiteral("！"), QStringLiteral("!!")}, 0, 0,
                      QStringLiteral("！")},
        BestScoreCase{"equalScoreKeepsTheEarlier", QStringLiteral("營業時間"),
                      {QStringLiteral("營業時間？"), QStringLiteral("營業時間！")}, 0, 1, QStringLiteral("營業時間？")},
        BestScoreCase{"laterBetterCandidateWins", QStringLiteral("請問停車場呢"),
                      {QStringLiteral("營業時間"), QStringLiteral("停車場")}, 0, 1, QStringLiteral("停車場")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
