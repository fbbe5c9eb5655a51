// The rankings of the in-memory full-text copies (passages and FAQ entries)
// against SQLite's own bm25: the same rows, in the same order, with the same
// score to the last bit, for every question, on text whose characters follow
// real Traditional Chinese frequencies (its common characters in nearly every
// row, questions of one character up) and on the pathological text of a
// 40-word vocabulary where nearly every row shares terms with every question
// and scores tie, also with removed rows in the lists.

#include "core/store/FullTextIndex.h"
#include "core/store/KnowledgeStore.h"
#include "core/store/PassageIndex.h"
#include "core/text/TextTokenizer.h"

#include "bench/store/CalibratedText.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace Ostrel;
using OstrelBench::CalibratedText;

namespace {

// The defaulted equality compares scores as exact doubles with no tolerance, so two vectors of
// these match only when length, order, rowids and scores all agree.
struct Ranked
{
    qint64 rowid = 0;
    double bm25 = 0;
    friend bool operator==(const Ranked &, const Ranked &) = default;
};

// GoogleTest prints the rows of a failed comparison through this operator. A stream shows six
// significant digits by default, so scores that differ only in their last bits print alike.
std::ostream &operator<<(std::ostream &out, const Ranked &row)
{
    return out << row.rowid << "/" << row.bm25;
}

// The pathological shop text: a 40-word vocabulary, every question ending in 嗎？.
QString pathological(std::mt19937 &random, int words)
{
    static const QStringList vocabulary = {
        QStringLiteral("營業時間"), QStringLiteral("停車場"), QStringLiteral("預約"), QStringLiteral("付款"),
        QStringLiteral("信用卡"),   QStringLiteral("外送"),   QStringLiteral("退貨"), QStringLiteral("價格"),
        QStringLiteral("地址"),     QStringLiteral("電話"),   QStringLiteral("寵物"), QStringLiteral("兒童"),
        QStringLiteral("染髮"),     QStringLiteral("剪髮"),   QStringLiteral("套餐"), QStringLiteral("優惠"),
        QStringLiteral("會員"),     QStringLiteral("點數"),   QStringLiteral("發票"), QStringLiteral("包裝"),
        QStringLiteral("素食"),     QStringLiteral("過敏"),   QStringLiteral("座位"), QStringLiteral("包廂"),
        QStringLiteral("週末"),     QStringLiteral("平日"),   QStringLiteral("假日"), QStringLiteral("早上"),
        QStringLiteral("晚上"),     QStringLiteral("捷運"),   QStringLiteral("公車"), QStringLiteral("門市"),
        QStringLiteral("iPhone"),   QStringLiteral("15"),     QStringLiteral("Pro"),  QStringLiteral("保固"),
        QStringLiteral("維修"),     QStringLiteral("配件"),   QStringLiteral("尺寸"), QStringLiteral("顏色"),
    };
    std::uniform_int_distribution<qsizetype> pick(0, vocabulary.size() - 1);
    QString text;
    // A full stop follows every sixth word: a 40-word text gets six of them, after i = 5, 11, 17,
    // 23, 29 and 35, while the short questions of one to four words get none.
    for (int i = 0; i < words; ++i)
        text += vocabulary.at(pick(random)) + (i % 6 == 5 ? QStringLiteral("。") : QString());
    return text;
}

// GoogleTest builds a new fixture for each test, so both copies start unused there. Within one
// test they persist, so a second comparison after further writes works on a copy that is already
// loaded.
class FullTextRankingTest : public TestSupport::StoreFixture
{
protected:
    // Gives the expected ranking. The terms must yield an expression, since the optional is
    // dereferenced here; the caller skips questions without terms. SQLite's bm25() is smaller for
    // better matches, so the ascending order puts the best row first.
    std::vector<Ranked> passagesBySqlite(const QStringList &terms, int limit)
    {
        auto rows = store->dbQueue().read([&](SqlConnection &db) {
            std::vector<Ranked> found;
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT rowid, bm25(chunk_fts) FROM chunk_fts WHERE chunk_fts MATCH ? ORDER BY bm25(chunk_fts) LIMIT ?"));
            select.bindAll(*TextTokenizer::ftsExpression(terms), qint64(limit));
            while (select.step())
                found.push_back({select.int64(0), select.real(1)});
            return found;
        });
        // ASSERT_TRUE needs a function that returns void, so a failed read is only recorded here
        // and the caller compares against an empty ranking.
        EXPECT_TRUE(rows);
        return rows.valueOr({});
    }

    // Every question's terms, all of them (more than the search keeps, so the
    // common characters' lists are all in play), at several limits.
    void expectSamePassages(const QStringList &asked, const char *corpus)
    {
        int compared = 0;
        for (const QString &question : asked) {
            const QStringList terms = TextTokenizer::ftsTerms(TextTokenizer::expandedQuery(question), 60);
            if (terms.isEmpty())
                continue;
            // With a limit of 1, a tie for first place must be settled as SQLite settles it, or
            // the single row differs. The limit of 100 brings in rows that 20 cuts off.
            for (const int limit : {20, 1, 100}) {
                auto ranked = store->dbQueue().read([&](SqlConnection &db) -> std::optional<std::vector<Ranked>> {
                    // The order matters: refresh brings the copy up to the table, terms resolves
                    // the words against it, and best ranks what terms returned. All three share
                    // one read.
                    passages.refresh(db);
                    const auto indexed = passages.terms(db, terms);
                    if (!indexed)
                        return std::nullopt;
                    std::vector<Ranked> found;
                    for (const PassageIndex::Hit &hit : passages.best(*indexed, limit))
                        found.push_back({hit.rowid, hit.bm25});
                    return found;
                });
                // The outer result fails when the read does, the inner optional is empty when
                // terms() gives nothing back. Either assertion leaves only this helper, and the
                // calling test goes on.
                ASSERT_TRUE(ranked);
                ASSERT_TRUE(*ranked) << "every term is one FTS5 token";
                EXPECT_EQ(**ranked, passagesBySqlite(terms, limit)) << corpus << ": " << question.toStdString()
                                                                    << " limit " << limit;
                ++compared;
            }
        }
        // Guards against passing without comparing anything. A question with terms adds three
        // comparisons, so more than a third of the questions must have some: of 66 questions, 22
        // would give 66 and fail, 23 give 69 and pass.
        EXPECT_GT(compared, asked.size()) << "the questions had terms to rank";
    }

    void expectSameFAQs(const QStringList &asked, const char *corpus)
    {
        for (const QString &question : asked) {
            const QStringList terms = TextTokenizer::ftsTerms(TextTokenizer::expandedQuery(question), 60);
            if (terms.isEmpty())
                continue;
            for (const int limit : {20, 5}) {
                auto ranked = store->dbQueue().read([&](SqlConnection &db) {
                    std::pair<std::vector<Ranked>, std::vector<Ranked>> both;
                    // Unlike the passage copy, this one gets the connection in best() and needs no
                    // separate refresh call here. A nullopt counts as an empty ranking, which
                    // differs from SQLite's as soon as that finds a row.
                    for (const FullTextIndex::Hit &hit : faqs.best(db, terms, limit).value_or(QList<FullTextIndex::Hit>()))
                        both.first.push_back({hit.rowid, hit.bm25});
                    std::vector<Ranked> &sqlite = both.second;
                    SqlStatement select = db.prepare(QStringLiteral(
                        "SELECT rowid, bm25(faq_fts) FROM faq_fts WHERE faq_fts MATCH ? ORDER BY bm25(faq_fts) LIMIT ?"));
                    select.bindAll(*TextTokenizer::ftsExpression(terms), qint64(limit));
                    while (select.step())
                        sqlite.push_back({select.int64(0), select.real(1)});
                    return both;
                });
                ASSERT_TRUE(ranked);
                EXPECT_EQ(ranked->first, ranked->second) << corpus << ": " << question.toStdString() << " limit " << limit;
            }
        }
    }

    // Fills both tables in a single write instead of saving entry by entry. Rows written this way
    // must keep the two tables in step, because the search table refers to entries by faqId.
    void insertFAQs(const QList<FAQItem> &items)
    {
        ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
            for (const FAQItem &item : items) {
                db.prepare(QStringLiteral("INSERT INTO faq(question, aliases, answer, enabled, createdAt, updatedAt) "
                                          "VALUES (?, ?, ?, 1, ?, ?)"))
                    .bindAll(item.question, item.aliases, item.answer, now(), now())
                    .run();
                // lastInsertRowId() is evaluated while binding, before this insert runs, so it
                // still names the faq row written just above. Another insert between the two would
                // link the tokens to the wrong entry.
                db.prepare(QStringLiteral("INSERT INTO faq_fts(faqId, tokens) VALUES (?, ?)"))
                    .bindAll(db.lastInsertRowId(), TextTokenizer::ftsDocument(item.allQuestions().join(u'\n')))
                    .run();
            }
        }));
    }

    PassageIndex passages;
    FullTextIndex faqs{QStringLiteral("faq_fts"), QStringLiteral("faqId"), QStringLiteral("tokens")};
};

TEST_F(FullTextRankingTest, PassagesRankAsSqliteDoesOnCalibratedText)
{
    CalibratedText text(5);
    QStringList paragraphs;
    QList<KnowledgeDocument> documents;
    // 24 documents of 12 sections give 288 paragraphs. They are also collected without their
    // headings, because the shares and the questions below are computed from them.
    for (int d = 0; d < 24; ++d) {
        QString content;
        for (int section = 0; section < 12; ++section) {
            content += QStringLiteral("## ") + text.run(text.uniform(2, 6)) + u'\n';
            const QString paragraph = text.passage();
            paragraphs.append(paragraph);
            content += paragraph + QStringLiteral("\n\n");
        }
        documents.append(saveDocument(text.run(6), content));
    }
    // Checks the generated text before ranking on it. If common characters were rarer than this,
    // the comparisons could still pass without meeting the long, heavily shared lists they are
    // meant for.
    const CalibratedText::Shares shares = text.shares(paragraphs);
    EXPECT_GT(shares.top1, 0.02) << "the most common character is as common as 的";
    EXPECT_GT(shares.leastCommonTopInTexts, 0.9) << "the common characters are in nearly every passage";

    QStringList asked = text.questions(paragraphs, 150, 40);
    asked += text.questions(paragraphs, 60, 3);
    expectSamePassages(asked, "calibrated");

    // Removed passages stay in the lists until they are many: re-saved and
    // deleted documents leave some behind.
    for (int d = 0; d < 6; ++d)
        saveDocument(documents.at(d).title, documents.at(d).content + text.passage(), documents.at(d).id);
    // Document 10 is not among the re-saved ones (0 to 5), so the id kept from its first save is
    // used, and removal by deletion is covered beside removal by re-saving.
    ASSERT_TRUE(store->deleteDocument(*documents.at(10).id));
    // The first 60 questions are asked again through the same passages object, so its refresh has
    // to carry the earlier state over to the changed table.
    expectSamePassages(asked.mid(0, 60), "calibrated, after re-saves");
}

TEST_F(FullTextRankingTest, PassagesRankAsSqliteDoesOnPathologicalText)
{
    // The fixed seed repeats the same texts on every run with the same standard library, so a
    // failing question can be reproduced.
    std::mt19937 random(9);
    // Each section draws 40 words from a vocabulary of 40, so a given word is in about 64% of the
    // sections (1 - 0.975^40). The documents 0, 5, 10 and 15 are saved twice, which makes 24 in
    // all.
    for (int d = 0; d < 20; ++d) {
        QString content;
        for (int section = 0; section < 10; ++section)
            content += QStringLiteral("## 第%1節\n").arg(section) + pathological(random, 40) + QStringLiteral("\n\n");
        saveDocument(pathological(random, 2), content);
        // Documents saved twice: passages with equal text, whose equal scores
        // keep the order of their rowids.
        if (d % 5 == 0)
            saveDocument(QStringLiteral("副本"), content);
    }
    // The two one-character questions differ: 嗎 is in none of the texts saved above, while 營
    // belongs to the vocabulary's first word.
    QStringList asked = {QStringLiteral("請問週末營業時間是幾點？"), QStringLiteral("可以刷卡嗎"),
                         QStringLiteral("有停車場嗎？怎麼去"), QStringLiteral("iPhone 15 Pro 保固多久"),
                         QStringLiteral("嗎"), QStringLiteral("營")};
    for (int i = 0; i < 60; ++i)
        asked.append(pathological(random, 1 + i % 4) + QStringLiteral("嗎？"));
    expectSamePassages(asked, "pathological");
}

TEST_F(FullTextRankingTest, FAQEntriesRankAsSqliteDoesOnBothTexts)
{
    CalibratedText text(6);
    std::mt19937 random(10);
    QList<FAQItem> items;
    QStringList stored;
    for (int i = 0; i < 1500; ++i) {
        FAQItem item;
        // Every third entry is pathological, 500 of the 1500, so both kinds of text share one
        // table and influence each other's term frequencies and average length.
        item.question = i % 3 == 2 ? pathological(random, 3) + QStringLiteral("嗎？") : text.run(text.uniform(4, 30));
        if (i % 4 == 0)
            item.aliases = text.run(text.uniform(4, 20));
        item.answer = QStringLiteral("答");
        // Each question is stored once even when its entry is added twice below.
        stored.append(item.question);
        items.append(item);
        // Entries asked the same way: equal scores.
        if (i % 50 == 0)
            items.append(item);
    }
    // The 30 repeated entries (i = 0, 50, ..., 1450) bring the table to 1530 rows. Everything is
    // written before the copy is first used, so this test covers loading, not following later
    // writes.
    insertFAQs(items);
    QStringList asked = text.questions(stored, 150, 40);
    asked += text.questions(stored, 40, 2);
    for (int i = 0; i < 30; ++i)
        asked.append(pathological(random, 1 + i % 3) + QStringLiteral("嗎？"));
    expectSameFAQs(asked, "FAQ");
}

} // namespace
