// The passage search's in-memory copy of the full-text index on real database
// files: it cuts rows exactly as FTS5 does, and the search answers what the
// defined full-text query answers after every kind of write, a rolled-back one,
// many re-saves, a reopened file and beside a second account.

#include "core/store/PassageIndex.h"

#include "core/text/TextTokenizer.h"
#include "core/store/FtsTokenizer.h"
#include "core/store/KnowledgeStore.h"

#include "DefinedPassages.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>

using namespace Ostrel;

namespace {

class PassageIndexTest : public TestSupport::StoreFixture
{
protected:
    static QList<ChunkHit> search(KnowledgeStore &in, const QString &text, int limit = 20)
    {
        auto hits = in.searchChunks(text, limit);
        EXPECT_TRUE(hits) << (hits ? std::string() : hits.error().message.toStdString());
        return hits.valueOr({});
    }

    static QStringList titles(const QList<ChunkHit> &hits)
    {
        QStringList found;
        for (const ChunkHit &hit : hits)
            found.append(hit.documentTitle);
        return found;
    }

    void expectDefined(KnowledgeStore &in, const char *when)
    {
        for (const QString &question : std::as_const(questions)) {
            for (int limit : {20, 3})
                EXPECT_EQ(search(in, question, limit), TestSupport::definedPassages(in, question, limit))
                    << when << ": " << question.toStdString() << " limit " << limit;
        }
    }

    // Shop texts whose passages share many characters, with one rare word each.
    static QString shopText(std::mt19937 &random, const QString &rare, int paragraphs)
    {
        static const QStringList words = {
            QStringLiteral("請問"), QStringLiteral("營業"), QStringLiteral("時間"), QStringLiteral("週末"),
            QStringLiteral("可以"), QStringLiteral("刷卡"), QStringLiteral("停車場"), QStringLiteral("本店"),
            QStringLiteral("預約"), QStringLiteral("價格"), QStringLiteral("iPhone"), QStringLiteral("15"),
            QStringLiteral("外送"), QStringLiteral("，"), QStringLiteral("。"), QStringLiteral("Café"),
        };
        std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
        QString text;
        for (int p = 0; p < paragraphs; ++p) {
            text += QStringLiteral("## 第%1節\n").arg(p);
            for (int w = 0; w < 60; ++w)
                text += words.at(pick(random));
            text += rare + QStringLiteral("。\n\n");
        }
        return text;
    }

    QStringList questions = {
        QStringLiteral("請問營業時間"), QStringLiteral("可以刷卡嗎"), QStringLiteral("駱駝"),
        QStringLiteral("企鵝在哪裡"),   QStringLiteral("鱷魚"),       QStringLiteral("海豚"),
        QStringLiteral("iPhone 15"),    QStringLiteral("café"),       QStringLiteral("停車場有位子嗎"),
        QStringLiteral("長頸鹿"),
    };
};

// Every row text the store writes, and texts it never writes, cut as FTS5's
// own tokenizer cuts them: every Han character of the fast path alone and in
// pairs, those just outside it, case, width and accents to fold, punctuation
// inside a piece, other scripts, emoji and separators of every kind.
TEST_F(PassageIndexTest, RowsAreCutIntoFts5sOwnTokens)
{
    QStringList texts;
    QString single;
    QString pairs;
    for (char32_t scalar = 0x4DB0; scalar <= 0xA000; ++scalar) {
        const QString character = QString::fromUcs4(&scalar, 1);
        single += character + QLatin1Char(' ');
        if (scalar % 2 == 0)
            pairs += character;
        else
            pairs += character + QLatin1Char(' ');
    }
    texts << single << pairs;
    texts << QStringLiteral("iphone 15 IPHONE iPhone ａｂｃ ＡＢＣ １２３ café CAFÉ naïve ß İstanbul")
          << QStringLiteral("a_b a-b a.b 3.5 中a文1 中，文 中。 。 ？ ！ 「引號」 (括號)")
          << QStringLiteral("こんにちは カタカナ 안녕하세요 русский ελληνικά עברית العربية")
          << QStringLiteral("😀 👍🏽 ❤️ 中😀文 \t 中\n文  兩個  空格  ") << QString() << QStringLiteral("   ")
          << QStringLiteral("㐀 㐁 䶵 𠀀 𠀁 龥 龦 鿿 豈 兀");
    for (const QString &sample :
         {QStringLiteral("請問營業時間？週末可以刷卡嗎iPhone 15 Pro，Café。"), QStringLiteral("ＡＢＣ全形字１２３與半形abc")})
        texts << TextTokenizer::ftsDocument(sample);

    PassageIndex index;
    FtsTokenizer fts;
    ASSERT_TRUE(store->dbQueue().read([&](SqlConnection &db) {
        for (const QString &text : std::as_const(texts)) {
            const QByteArray utf8 = text.toUtf8();
            EXPECT_EQ(index.rowTokens(db, utf8), fts.tokens(db, utf8, false)) << text.left(40).toStdString();
        }
    }));
}

// The copy follows every write through the store at once: a new document is
// found as soon as its save returns, a re-saved document's old passages are
// gone and its new ones there, a deleted one's passages are never served, a
// rolled-back write leaves nothing, and each time every hit and score is the
// defined query's.
TEST_F(PassageIndexTest, SearchFollowsEverySaveAndDelete)
{
    std::mt19937 random(21);
    const KnowledgeDocument camel = saveDocument(*store, QStringLiteral("駱駝"), shopText(random, QStringLiteral("駱駝"), 3));
    const KnowledgeDocument parking =
        saveDocument(*store, QStringLiteral("停車"), shopText(random, QStringLiteral("停車場在地下室"), 4));
    saveDocument(*store, QStringLiteral("付款"), shopText(random, QStringLiteral("刷卡"), 2));
    expectDefined(*store, "first use");

    saveDocument(*store, QStringLiteral("鱷魚"), shopText(random, QStringLiteral("鱷魚"), 2));
    EXPECT_TRUE(titles(search(*store, QStringLiteral("鱷魚"))).contains(QStringLiteral("鱷魚")));
    expectDefined(*store, "after a new document");

    // The same document again, now about penguins.
    saveDocument(*store, QStringLiteral("企鵝"), shopText(random, QStringLiteral("企鵝"), 5), camel.id);
    EXPECT_TRUE(search(*store, QStringLiteral("駱駝")).isEmpty());
    EXPECT_TRUE(titles(search(*store, QStringLiteral("企鵝"))).contains(QStringLiteral("企鵝")));
    expectDefined(*store, "after a re-save");

    ASSERT_TRUE(store->deleteDocument(*parking.id));
    EXPECT_FALSE(titles(search(*store, QStringLiteral("停車場在地下室"))).contains(QStringLiteral("停車")));
    expectDefined(*store, "after a delete");

    // A unit that writes a passage and then fails is rolled back entirely.
    const auto failed = store->dbQueue().write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (?, 99, '', ?)"))
            .bindAll(*camel.id, QStringLiteral("海豚"))
            .run();
        const qint64 id = db.lastInsertRowId();
        db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (?, ?, ?)"))
            .bindAll(id, id, TextTokenizer::ftsDocument(QStringLiteral("海豚")))
            .run();
        db.fail(SQLITE_CONSTRAINT);
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(search(*store, QStringLiteral("海豚")).isEmpty());
    expectDefined(*store, "after a rolled-back write");

    // A passage written other than through a save (as a repair would) is
    // found too.
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (?, 99, '', ?)"))
            .bindAll(*camel.id, QStringLiteral("長頸鹿"))
            .run();
        const qint64 id = db.lastInsertRowId();
        db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (?, ?, ?)"))
            .bindAll(id, id, TextTokenizer::ftsDocument(QStringLiteral("企鵝\n\n長頸鹿")))
            .run();
    }));
    EXPECT_EQ(titles(search(*store, QStringLiteral("長頸鹿"))), QStringList{QStringLiteral("企鵝")});
    expectDefined(*store, "after a write of its own");
}

// Re-saving the same documents again and again, until the removed passages
// outnumber the live ones in the copy's lists, and deleting every document.
TEST_F(PassageIndexTest, ManyReSavesAndDeletingEverything)
{
    std::mt19937 random(5);
    QList<qint64> ids;
    for (const QString &title : {QStringLiteral("駱駝"), QStringLiteral("企鵝"), QStringLiteral("鱷魚")})
        ids.append(*saveDocument(*store, title, shopText(random, title, 3)).id);
    expectDefined(*store, "first use");
    // A word of each round's own, in no other document.
    const QStringList rareWords = {
        QStringLiteral("獅子"), QStringLiteral("老虎"), QStringLiteral("斑馬"), QStringLiteral("熊貓"),
        QStringLiteral("袋鼠"), QStringLiteral("刺蝟"), QStringLiteral("海豹"), QStringLiteral("狐狸"),
        QStringLiteral("松鼠"), QStringLiteral("烏龜"), QStringLiteral("蝴蝶"), QStringLiteral("蜻蜓"),
    };
    questions += rareWords;
    for (int round = 0; round < rareWords.size(); ++round) {
        const qsizetype which = round % ids.size();
        const QString &rare = rareWords.at(round);
        saveDocument(*store, QStringLiteral("第%1次").arg(round), shopText(random, rare, 1 + round % 4), ids.at(which));
        const auto hits = search(*store, rare);
        ASSERT_FALSE(hits.isEmpty());
        EXPECT_EQ(hits.first().documentTitle, QStringLiteral("第%1次").arg(round));
        expectDefined(*store, qPrintable(QStringLiteral("re-save %1").arg(round)));
    }
    for (qint64 id : std::as_const(ids))
        ASSERT_TRUE(store->deleteDocument(id));
    for (const QString &question : std::as_const(questions))
        EXPECT_TRUE(search(*store, question).isEmpty()) << question.toStdString();
}

// More passages than one step of building takes: the first searches ask
// SQLite while a thread of the store's builds the copy, or the copy is built
// at once when asked for; the hits are the defined query's either way, and
// the built copy follows the next writes.
TEST_F(PassageIndexTest, ALargeTableIsBuiltInSteps)
{
    std::mt19937 random(3);
    const KnowledgeDocument camel = saveDocument(*store, QStringLiteral("駱駝"), shopText(random, QStringLiteral("駱駝"), 3));
    ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
        // Passages that count in the table's figures but that the questions'
        // terms mostly do not reach: the search stays below its passage budget.
        for (int i = 0; i < 1500; ++i) {
            const QString content = QStringLiteral("編號 x%1 %2").arg(i).arg(i % 100 ? QString() : QStringLiteral("企鵝"));
            db.prepare(QStringLiteral("INSERT INTO chunk(documentId, ordinal, heading, content) VALUES (?, ?, '', ?)"))
                .bindAll(*camel.id, qint64(100 + i), content)
                .run();
            const qint64 id = db.lastInsertRowId();
            db.prepare(QStringLiteral("INSERT INTO chunk_fts(rowid, chunkId, tokens) VALUES (?, ?, ?)"))
                .bindAll(id, id, TextTokenizer::ftsDocument(QStringLiteral("目錄\n\n") + content))
                .run();
        }
    }));
    expectDefined(*store, "while the copy is built");
    ASSERT_TRUE(store->preparePassageSearch());
    expectDefined(*store, "built");
    saveDocument(*store, QStringLiteral("鱷魚"), shopText(random, QStringLiteral("鱷魚"), 2));
    ASSERT_TRUE(store->deleteDocument(*camel.id));
    expectDefined(*store, "after a save and a delete");
}

// The copy lives with the open store: a store opened again on the file finds
// what was saved before, and two accounts' stores never answer from each
// other's passages, whichever wrote last.
TEST_F(PassageIndexTest, AReopenedFileAndASecondAccount)
{
    std::mt19937 random(9);
    const KnowledgeDocument camel = saveDocument(*store, QStringLiteral("駱駝"), shopText(random, QStringLiteral("駱駝"), 3));
    saveDocument(*store, QStringLiteral("鱷魚"), shopText(random, QStringLiteral("鱷魚"), 2));
    expectDefined(*store, "first account");

    auto opened = KnowledgeStore::open(path(QStringLiteral("second.sqlite")), [this] { return now(); });
    ASSERT_TRUE(opened);
    const std::shared_ptr<KnowledgeStore> second = std::move(opened).value();
    saveDocument(*second, QStringLiteral("企鵝"), shopText(random, QStringLiteral("企鵝"), 2));
    EXPECT_TRUE(search(*second, QStringLiteral("駱駝")).isEmpty());
    EXPECT_TRUE(search(*store, QStringLiteral("企鵝")).isEmpty());
    saveDocument(*store, QStringLiteral("海豚"), shopText(random, QStringLiteral("海豚"), 2), camel.id);
    EXPECT_TRUE(search(*second, QStringLiteral("海豚")).isEmpty());
    expectDefined(*store, "first account after the second wrote");
    expectDefined(*second, "second account");

    store.reset();
    auto again = KnowledgeStore::open(databasePath(), [this] { return now(); });
    ASSERT_TRUE(again);
    store = std::move(again).value();
    EXPECT_EQ(titles(search(*store, QStringLiteral("海豚"), 1)), QStringList{QStringLiteral("海豚")});
    EXPECT_TRUE(search(*store, QStringLiteral("駱駝")).isEmpty());
    expectDefined(*store, "reopened");
}

} // namespace
