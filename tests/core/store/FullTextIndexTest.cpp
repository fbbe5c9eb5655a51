#include "core/store/FullTextIndex.h"

#include "core/text/TextTokenizer.h"
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Ostrel;

namespace {

// The in-memory copy must rank exactly as SQLite does: the same rows, in the same
// order, with the same bm25 to the last bit, on tables whose rows share many
// terms (so that ties and near-ties are common) and after every kind of write.
class FullTextIndexTest : public TestSupport::StoreFixture
{
protected:
    struct Row
    {
        qint64 rowid;
        qint64 id;
        double bm25;
        friend bool operator==(const Row &, const Row &) = default;
    };

    friend std::ostream &operator<<(std::ostream &out, const Row &row)
    {
        return out << row.rowid << "/" << row.id << "/" << row.bm25;
    }

    std::vector<Row> bySqlite(const QStringList &terms, int limit)
    {
        auto rows = store->dbQueue().read([&](SqlConnection &db) {
            std::vector<Row> found;
            SqlStatement select = db.prepare(QStringLiteral(
                "SELECT rowid, faqId, bm25(faq_fts) FROM faq_fts WHERE faq_fts MATCH ? ORDER BY bm25(faq_fts) LIMIT ?"));
            select.bindAll(*TextTokenizer::ftsExpression(terms), qint64(limit));
            while (select.step())
                found.push_back({select.int64(0), select.int64(1), select.real(2)});
            return found;
        });
        EXPECT_TRUE(rows);
        return rows.valueOr({});
    }

    std::optional<std::vector<Row>> byCopy(const QStringList &terms, int limit)
    {
        auto rows = store->dbQueue().read([&](SqlConnection &db) -> std::optional<std::vector<Row>> {
            const auto hits = index.best(db, terms, limit);
            if (!hits)
                return std::nullopt;
            std::vector<Row> found;
            for (const FullTextIndex::Hit &hit : *hits)
                found.push_back({hit.rowid, hit.id, hit.bm25});
            return found;
        });
        EXPECT_TRUE(rows);
        return rows.valueOr(std::nullopt);
    }

    void expectSameRanking(const QString &question, int limit = 20)
    {
        const QStringList terms = TextTokenizer::ftsTerms(question, 60);
        if (terms.isEmpty())
            return;
        const auto copied = byCopy(terms, limit);
        ASSERT_TRUE(copied) << question.toStdString();
        EXPECT_EQ(*copied, bySqlite(terms, limit)) << question.toStdString();
    }

    FAQItem save(const QString &question, const QString &aliases = QString())
    {
        FAQItem item;
        item.question = question;
        item.aliases = aliases;
        item.answer = QStringLiteral("答");
        item.createdAt = now();
        auto saved = store->saveFAQ(item);
        EXPECT_TRUE(saved);
        return saved.valueOr(item);
    }

    FullTextIndex index{QStringLiteral("faq_fts"), QStringLiteral("faqId"), QStringLiteral("tokens")};
};

// Texts from a small alphabet: characters that nearly every row holds, rare
// ones, words with and without accents (FTS5 folds them together), digits.
QString randomText(std::mt19937 &random, int maxPieces)
{
    static const QStringList pieces = {
        QStringLiteral("嗎"),   QStringLiteral("嗎"),   QStringLiteral("請"),   QStringLiteral("問"),
        QStringLiteral("有"),   QStringLiteral("可"),   QStringLiteral("以"),   QStringLiteral("刷"),
        QStringLiteral("卡"),   QStringLiteral("停"),   QStringLiteral("車"),   QStringLiteral("場"),
        QStringLiteral("營業"), QStringLiteral("時間"), QStringLiteral("週末"), QStringLiteral("？"),
        QStringLiteral(" "),    QStringLiteral("café"), QStringLiteral("Cafe"), QStringLiteral("15"),
        QStringLiteral("Pro"),  QStringLiteral("貓"),   QStringLiteral("，"),   QStringLiteral("ａｂ"),
    };
    std::uniform_int_distribution<int> count(1, maxPieces);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString text;
    for (int i = count(random); i > 0; --i)
        text += pieces.at(pick(random));
    return text;
}

TEST_F(FullTextIndexTest, RanksExactlyAsSqliteOverManySharedTerms)
{
    std::mt19937 random(7);
    QList<FAQItem> saved;
    for (int i = 0; i < 300; ++i) {
        // Some rows repeat others word for word, so equal scores must keep
        // SQLite's order.
        if (i % 10 == 9 && !saved.isEmpty())
            saved.append(save(saved.at(i / 2).question));
        else
            saved.append(save(randomText(random, 8), i % 3 ? QString() : randomText(random, 5)));
    }
    for (int q = 0; q < 200; ++q)
        expectSameRanking(randomText(random, 10), q % 4 ? 20 : 300);
    // Questions that share only single characters with the rows.
    expectSameRanking(QStringLiteral("卡"));
    expectSameRanking(QStringLiteral("嗎"));
    expectSameRanking(QStringLiteral("卡了嗎"));
}

TEST_F(FullTextIndexTest, FollowsSavesDeletesAndRowsWrittenByOthers)
{
    std::mt19937 random(11);
    QList<FAQItem> saved;
    for (int i = 0; i < 60; ++i)
        saved.append(save(randomText(random, 6)));
    const QString question = QStringLiteral("請問可以刷卡嗎？");
    expectSameRanking(question);

    // An edit, a delete and a new entry each change what ranks, and the copy
    // follows every one.
    FAQItem edited = saved.at(3);
    edited.question = QStringLiteral("可以刷卡嗎");
    ASSERT_TRUE(store->saveFAQ(edited));
    expectSameRanking(question);
    ASSERT_TRUE(store->deleteFAQ(*saved.at(5).id));
    expectSameRanking(question);
    save(QStringLiteral("刷卡"));
    expectSameRanking(question);

    // A row that SQL of another part of the program writes straight into the table.
    ASSERT_TRUE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO faq_fts(faqId, tokens) VALUES (999, '刷 卡 刷卡')"));
    }));
    const auto copied = byCopy(TextTokenizer::ftsTerms(question, 60), 20);
    ASSERT_TRUE(copied);
    EXPECT_TRUE(std::any_of(copied->begin(), copied->end(), [](const Row &row) { return row.id == 999; }));
    expectSameRanking(question);

    // A rolled-back write leaves the copy matching what the table holds.
    ASSERT_FALSE(store->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO faq_fts(faqId, tokens) VALUES (1000, '刷 卡 刷卡 刷卡')"));
        db.execute(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
    }));
    expectSameRanking(question);
}

TEST_F(FullTextIndexTest, LeavesTermsThatAreNotOneTokenToSqlite)
{
    // The marks inside a Devanagari word are part of the word to the tokenizer
    // but separators to FTS5, which makes the word a phrase of three tokens.
    save(QStringLiteral("हिन्दी"));
    save(QStringLiteral("刷卡"));
    const QStringList terms = TextTokenizer::ftsTerms(QStringLiteral("हिन्दी 刷卡"), 60);
    ASSERT_TRUE(terms.contains(QStringLiteral("हिन्दी")));
    EXPECT_FALSE(byCopy(terms, 20));
    EXPECT_FALSE(byCopy({QStringLiteral("刷 卡")}, 20));
    EXPECT_EQ(byCopy({QStringLiteral("刷卡")}, 20)->size(), 1u);
    EXPECT_TRUE(byCopy({QStringLiteral("沒有")}, 20)->empty());
}

} // namespace
