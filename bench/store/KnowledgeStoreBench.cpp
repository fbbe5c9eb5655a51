// Speed of the answer chain's lookups against an account's database as it grows:
// matchFAQ, matchDocumentQA and searchChunks at 1,000, 10,000 and 100,000 entries,
// pairs and passages, and saving a document of fifty pages beside 100,000 other
// passages. Every lookup reports its per-call p50, p95 and p99 (CallTimes).
//
// Three corpora. The calibrated one (CalibratedText) follows the character
// frequencies of real Traditional Chinese, so its common characters are in
// nearly every passage, and asks questions of 1 to 40 characters (and, apart,
// of 1 to 10), half of them a passage reworded. The pathological one draws every text from a 40-word vocabulary
// and ends every question in 嗎？, so nearly every row shares terms with every
// question. The realistic one draws words from a few thousand Han characters
// with a skewed (Zipf) frequency, mixes in the filler and question words that
// customers type, and asks questions of 4 to 20 characters, about two in three
// of them reworded from a stored entry. Its passages are 200 to 600 characters.
//
// The databases are real files in a throw-away folder, built once per size.

#include "bench/store/CalibratedText.h"
#include "bench/store/CallTimes.h"
#include "core/text/TextTokenizer.h"
#include "core/store/KnowledgeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>

#include <unistd.h>

using namespace Ostrel;
using OstrelBench::CalibratedText;
using OstrelBench::CallTimes;

namespace {

// Words of a small shop's questions and documents, so that the full-text terms
// and the scores see realistic overlaps.
const QStringList &vocabulary()
{
    static const QStringList words = {
        QStringLiteral("營業時間"), QStringLiteral("停車場"), QStringLiteral("預約"),   QStringLiteral("付款"),
        QStringLiteral("信用卡"),   QStringLiteral("外送"),   QStringLiteral("退貨"),   QStringLiteral("價格"),
        QStringLiteral("地址"),     QStringLiteral("電話"),   QStringLiteral("寵物"),   QStringLiteral("兒童"),
        QStringLiteral("染髮"),     QStringLiteral("剪髮"),   QStringLiteral("套餐"),   QStringLiteral("優惠"),
        QStringLiteral("會員"),     QStringLiteral("點數"),   QStringLiteral("發票"),   QStringLiteral("包裝"),
        QStringLiteral("素食"),     QStringLiteral("過敏"),   QStringLiteral("座位"),   QStringLiteral("包廂"),
        QStringLiteral("週末"),     QStringLiteral("平日"),   QStringLiteral("假日"),   QStringLiteral("早上"),
        QStringLiteral("晚上"),     QStringLiteral("捷運"),   QStringLiteral("公車"),   QStringLiteral("門市"),
        QStringLiteral("iPhone"),   QStringLiteral("15"),     QStringLiteral("Pro"),    QStringLiteral("保固"),
        QStringLiteral("維修"),     QStringLiteral("配件"),   QStringLiteral("尺寸"),   QStringLiteral("顏色"),
    };
    return words;
}

class TextMaker
{
public:
    explicit TextMaker(unsigned seed) : m_random(seed) {}

    QString words(int count)
    {
        QString text;
        std::uniform_int_distribution<qsizetype> pick(0, vocabulary().size() - 1);
        for (int i = 0; i < count; ++i)
            text += vocabulary().at(pick(m_random));
        return text;
    }

    QString sentence() { return words(6) + QStringLiteral("。"); }

    QString paragraph(int sentences)
    {
        QString text;
        for (int i = 0; i < sentences; ++i)
            text += sentence();
        return text;
    }

private:
    std::mt19937 m_random;
};

QString benchFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

std::shared_ptr<KnowledgeStore> openStore(const QString &name)
{
    auto opened = KnowledgeStore::open(QDir(benchFolder()).filePath(name + QStringLiteral(".sqlite")));
    if (!opened)
        qFatal("cannot open the benchmark database: %s", qPrintable(opened.error().message));
    return std::move(opened).value();
}

// Rows written in one unit with the statements and texts of saveFAQ, so that a
// corpus of 100,000 entries is built in seconds rather than one commit each.
void insertFAQs(KnowledgeStore &store, const QList<FAQItem> &items)
{
    const auto written = store.dbQueue().write([&](SqlConnection &db) {
        for (const FAQItem &item : items) {
            db.prepare(QStringLiteral("INSERT INTO faq(question, aliases, answer, enabled, createdAt, updatedAt) "
                                      "VALUES (?, ?, ?, 1, ?, ?)"))
                .bindAll(item.question, item.aliases, item.answer, item.createdAt, item.createdAt)
                .run();
            const qint64 id = db.lastInsertRowId();
            db.prepare(QStringLiteral("INSERT INTO faq_fts(faqId, tokens) VALUES (?, ?)"))
                .bindAll(id, TextTokenizer::ftsDocument(item.allQuestions().join(QLatin1Char('\n'))))
                .run();
        }
    });
    if (!written)
        qFatal("cannot write the FAQ entries");
}

std::shared_ptr<KnowledgeStore> storeWithFAQs(int count)
{
    static std::map<int, std::shared_ptr<KnowledgeStore>> stores;
    auto &store = stores[count];
    if (!store) {
        store = openStore(QStringLiteral("faq-%1").arg(count));
        TextMaker maker{unsigned(count)};
        QList<FAQItem> items;
        for (int i = 0; i < count; ++i) {
            FAQItem item;
            item.question = maker.words(3) + QStringLiteral("嗎？");
            item.aliases = maker.words(2) + QLatin1Char('\n') + maker.words(3);
            item.answer = maker.paragraph(2);
            item.createdAt = QDateTime::currentDateTimeUtc();
            items.append(item);
        }
        insertFAQs(*store, items);
    }
    return store;
}

// Documents of 100 question-answer pairs each.
std::shared_ptr<KnowledgeStore> storeWithPairs(int count)
{
    static std::map<int, std::shared_ptr<KnowledgeStore>> stores;
    auto &store = stores[count];
    if (!store) {
        store = openStore(QStringLiteral("pairs-%1").arg(count));
        TextMaker maker(unsigned(count) + 1);
        for (int made = 0; made < count;) {
            QString content;
            for (int i = 0; i < 100 && made < count; ++i, ++made) {
                content += QStringLiteral("Q: ") + maker.words(3) + QStringLiteral("？\n其他問法：") + maker.words(2)
                    + QStringLiteral("／") + maker.words(2) + QLatin1Char('\n') + maker.paragraph(1)
                    + QStringLiteral("\n\n");
            }
            KnowledgeDocument document;
            document.title = maker.words(2);
            document.content = content;
            document.createdAt = QDateTime::currentDateTimeUtc();
            if (!store->saveDocument(document))
                qFatal("cannot save a document");
        }
    }
    return store;
}

// A document page: a heading and four paragraphs, about 1,300 characters.
QString page(TextMaker &maker, int number)
{
    QString text = QStringLiteral("## 第%1頁 ").arg(number) + maker.words(2) + QLatin1Char('\n');
    for (int i = 0; i < 4; ++i)
        text += maker.paragraph(20) + QStringLiteral("\n\n");
    return text;
}

QString document(TextMaker &maker, int pages)
{
    QString text;
    for (int i = 1; i <= pages; ++i)
        text += page(maker, i);
    return text;
}

std::shared_ptr<KnowledgeStore> storeWithChunks(int count)
{
    static std::map<int, std::shared_ptr<KnowledgeStore>> stores;
    auto &store = stores[count];
    if (!store) {
        store = openStore(QStringLiteral("chunks-%1").arg(count));
        TextMaker maker(unsigned(count) + 2);
        qint64 chunks = 0;
        while (chunks < count) {
            KnowledgeDocument doc;
            doc.title = maker.words(2);
            doc.content = document(maker, 10);
            doc.createdAt = QDateTime::currentDateTimeUtc();
            if (!store->saveDocument(doc))
                qFatal("cannot save a document");
            chunks = store->chunkCount().valueOr(count);
        }
        if (!store->preparePassageSearch())
            qFatal("cannot build the passage index");
    }
    return store;
}


// ---- the realistic corpus -------------------------------------------------

// Draws ranks 0..n-1 with probability proportional to 1 / (rank + 1).
class Zipf
{
public:
    explicit Zipf(qsizetype n)
    {
        double total = 0;
        m_cumulative.reserve(std::size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            total += 1.0 / double(i + 1);
            m_cumulative.push_back(total);
        }
    }

    qsizetype operator()(std::mt19937 &random) const
    {
        std::uniform_real_distribution<double> pick(0, m_cumulative.back());
        const double at = pick(random);
        return qsizetype(std::lower_bound(m_cumulative.begin(), m_cumulative.end(), at) - m_cumulative.begin());
    }

private:
    std::vector<double> m_cumulative;
};

// 3,000 Han characters and 8,000 words of one to four of them (mostly two),
// both drawn with Zipf frequencies, so that some characters and words are in
// nearly every text and most are rare.
class RealisticText
{
public:
    explicit RealisticText(unsigned seed) : m_random(seed), m_characterRank(3000), m_wordRank(8000)
    {
        std::mt19937 shared(20240601); // the same language for every corpus
        QList<QString> characters;
        for (char32_t c = 0x4E00; characters.size() < 3000; c += 7)
            characters.append(QString::fromUcs4(&c, 1));
        std::shuffle(characters.begin(), characters.end(), shared);
        std::discrete_distribution<int> lengths({12, 62, 18, 8});
        while (m_words.size() < 8000) {
            QString word;
            const int length = lengths(shared) + 1;
            for (int i = 0; i < length; ++i)
                word += characters.at(m_characterRank(shared));
            m_words.append(word);
        }
    }

    QString word() { return m_words.at(m_wordRank(m_random)); }

    // Words up to `length` characters (at least one word).
    QString words(qsizetype length)
    {
        QString text = word();
        while (text.size() < length)
            text += word();
        return text.left(std::max<qsizetype>(length, 1));
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(double share) { return std::bernoulli_distribution(share)(m_random); }

    // A customer's question of 4 to 20 characters: topic words with the usual
    // openings and endings.
    QString question()
    {
        static const QStringList openings = {QStringLiteral("請問"), QStringLiteral("想問"), QStringLiteral("請問一下"),
                                             QStringLiteral("你們"), QStringLiteral("有沒有"), QStringLiteral("可以")};
        static const QStringList endings = {QStringLiteral("嗎"), QStringLiteral("嗎？"), QStringLiteral("？"),
                                            QStringLiteral("多少錢"), QStringLiteral("怎麼辦"), QStringLiteral("呢？")};
        const int length = uniform(4, 20);
        QString text = chance(0.4) ? openings.at(uniform(0, int(openings.size()) - 1)) : QString();
        const QString ending = chance(0.6) ? endings.at(uniform(0, int(endings.size()) - 1)) : QString();
        text += words(std::max<qsizetype>(2, length - text.size() - ending.size()));
        return QString(text + ending).left(20);
    }

    // The same question in other words: a word swapped, the opening or the
    // ending changed, as a customer rephrases what an entry says.
    QString reworded(const QString &question)
    {
        QString text = question;
        text.remove(QStringLiteral("？")).remove(QStringLiteral("請問"));
        const qsizetype at = uniform(0, int(std::max<qsizetype>(0, text.size() - 2)));
        if (chance(0.5))
            text = text.left(at) + word() + text.mid(at + 2);
        if (chance(0.5))
            text = QStringLiteral("請問") + text;
        if (chance(0.5))
            text += QStringLiteral("嗎？");
        return text.left(20);
    }

    QString sentence() { return words(uniform(8, 30)) + (chance(0.8) ? QStringLiteral("。") : QStringLiteral("！")); }

    // A paragraph of 200 to 600 characters.
    QString paragraph()
    {
        const int length = uniform(200, 600);
        QString text;
        while (text.size() < length)
            text += sentence();
        return text;
    }

private:
    std::mt19937 m_random;
    Zipf m_characterRank;
    Zipf m_wordRank;
    QStringList m_words;
};

struct RealisticCorpus
{
    std::shared_ptr<KnowledgeStore> store;
    QStringList questions; // what customers ask of it
    // Building the passages' in-memory index (which the store otherwise does
    // in the background after the first search): its wall time and the growth
    // of the resident memory over it (the index, and SQLite's page cache
    // filling up to its 64 MiB as the rows are read).
    double indexBuildMs = -1;
    double indexBuildMiB = -1;
};

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1;
}

// Two in three questions reword a stored one; the rest are new.
QStringList customerQuestions(RealisticText &text, const QStringList &stored)
{
    QStringList asked;
    for (int i = 0; i < 400; ++i) {
        if (!stored.isEmpty() && text.chance(0.67))
            asked.append(text.reworded(stored.at(text.uniform(0, int(stored.size()) - 1))));
        else
            asked.append(text.question());
    }
    return asked;
}

const RealisticCorpus &realisticFAQs(int count)
{
    static std::map<int, RealisticCorpus> corpora;
    RealisticCorpus &corpus = corpora[count];
    if (!corpus.store) {
        corpus.store = openStore(QStringLiteral("real-faq-%1").arg(count));
        RealisticText text(unsigned(count) + 11);
        QList<FAQItem> items;
        QStringList stored;
        for (int i = 0; i < count; ++i) {
            FAQItem item;
            item.question = text.question();
            QStringList aliases;
            for (int a = text.uniform(0, 2); a > 0; --a)
                aliases.append(text.question());
            item.aliases = aliases.join(QLatin1Char('\n'));
            item.answer = text.sentence() + text.sentence();
            item.createdAt = QDateTime::currentDateTimeUtc();
            stored.append(item.question);
            items.append(item);
        }
        insertFAQs(*corpus.store, items);
        corpus.questions = customerQuestions(text, stored);
    }
    return corpus;
}

// Documents of 100 question-answer pairs each, as a shop writes them.
const RealisticCorpus &realisticPairs(int count)
{
    static std::map<int, RealisticCorpus> corpora;
    RealisticCorpus &corpus = corpora[count];
    if (!corpus.store) {
        corpus.store = openStore(QStringLiteral("real-pairs-%1").arg(count));
        RealisticText text(unsigned(count) + 12);
        QStringList stored;
        for (int made = 0; made < count;) {
            QString content;
            for (int i = 0; i < 100 && made < count; ++i, ++made) {
                const QString question = text.question();
                stored.append(question);
                content += QStringLiteral("Q: ") + question + QLatin1Char('\n');
                if (text.chance(0.5))
                    content += QStringLiteral("其他問法：") + text.question() + QStringLiteral("／") + text.question()
                        + QLatin1Char('\n');
                content += text.sentence() + text.sentence() + QStringLiteral("\n\n");
            }
            KnowledgeDocument document;
            document.title = text.words(6);
            document.content = content;
            document.createdAt = QDateTime::currentDateTimeUtc();
            if (!corpus.store->saveDocument(document))
                qFatal("cannot save a document");
        }
        corpus.questions = customerQuestions(text, stored);
    }
    return corpus;
}

// Documents of about fifty passages: headed sections of one to three paragraphs.
QString realisticDocument(RealisticText &text, int sections)
{
    QString content;
    for (int i = 0; i < sections; ++i) {
        content += QStringLiteral("## ") + text.words(text.uniform(2, 8)) + QLatin1Char('\n');
        for (int p = text.uniform(1, 3); p > 0; --p)
            content += text.paragraph() + QStringLiteral("\n\n");
    }
    return content;
}

const RealisticCorpus &realisticChunks(int count)
{
    static std::map<int, RealisticCorpus> corpora;
    RealisticCorpus &corpus = corpora[count];
    if (!corpus.store) {
        corpus.store = openStore(QStringLiteral("real-chunks-%1").arg(count));
        RealisticText text(unsigned(count) + 13);
        QStringList headings;
        qint64 chunks = 0;
        while (chunks < count) {
            KnowledgeDocument document;
            document.title = text.words(text.uniform(3, 10));
            document.content = realisticDocument(text, 25);
            document.createdAt = QDateTime::currentDateTimeUtc();
            if (!corpus.store->saveDocument(document))
                qFatal("cannot save a document");
            headings.append(document.title);
            chunks = corpus.store->chunkCount().valueOr(count);
        }
        // Customers ask about what the documents say, in their own words.
        corpus.questions = customerQuestions(text, headings);
        const double before = residentMiB();
        const auto start = std::chrono::steady_clock::now();
        if (!corpus.store->preparePassageSearch())
            qFatal("cannot build the passage index");
        corpus.indexBuildMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        corpus.indexBuildMiB = residentMiB() - before;
    }
    return corpus;
}

// ---- the calibrated corpus ------------------------------------------------

struct CalibratedCorpus
{
    std::shared_ptr<KnowledgeStore> store;
    QStringList questions;      // 1 to 40 characters
    QStringList shortQuestions; // 1 to 10 characters
    CalibratedText::Shares shares;
};

void reportShares(benchmark::State &state, const CalibratedText::Shares &shares)
{
    state.counters["share_top1"] = shares.top1;
    state.counters["share_top100"] = shares.top100;
    state.counters["share_top1000"] = shares.top1000;
    state.counters["texts_with_top12"] = shares.leastCommonTopInTexts;
}

// Documents of headed sections of one to three paragraphs of 240 to 650
// characters, cut into passages by the store as a shop's own documents are.
const CalibratedCorpus &calibratedChunks(int count)
{
    static std::map<int, CalibratedCorpus> corpora;
    CalibratedCorpus &corpus = corpora[count];
    if (!corpus.store) {
        corpus.store = openStore(QStringLiteral("calibrated-chunks-%1").arg(count));
        CalibratedText text(unsigned(count) + 21);
        QStringList paragraphs;
        qint64 chunks = 0;
        while (chunks < count) {
            KnowledgeDocument document;
            document.title = text.run(text.uniform(3, 10));
            for (int section = 0; section < 25; ++section) {
                document.content += QStringLiteral("## ") + text.run(text.uniform(2, 8)) + QLatin1Char('\n');
                for (int p = text.uniform(1, 3); p > 0; --p) {
                    const QString paragraph = text.passage();
                    if (paragraphs.size() < 20000)
                        paragraphs.append(paragraph);
                    document.content += paragraph + QStringLiteral("\n\n");
                }
            }
            document.createdAt = QDateTime::currentDateTimeUtc();
            if (!corpus.store->saveDocument(document))
                qFatal("cannot save a document");
            chunks = corpus.store->chunkCount().valueOr(count);
        }
        corpus.shares = text.shares(paragraphs);
        corpus.questions = text.questions(paragraphs, 400, 40);
        corpus.shortQuestions = text.questions(paragraphs, 400, 10);
        if (!corpus.store->preparePassageSearch())
            qFatal("cannot build the passage index");
    }
    return corpus;
}

// FAQ entries: a question of 4 to 30 characters, up to two aliases, an answer.
const CalibratedCorpus &calibratedFAQs(int count)
{
    static std::map<int, CalibratedCorpus> corpora;
    CalibratedCorpus &corpus = corpora[count];
    if (!corpus.store) {
        corpus.store = openStore(QStringLiteral("calibrated-faq-%1").arg(count));
        CalibratedText text(unsigned(count) + 22);
        QList<FAQItem> items;
        QStringList stored;
        for (int i = 0; i < count; ++i) {
            FAQItem item;
            item.question = text.run(text.uniform(4, 30)) + QStringLiteral("？");
            QStringList aliases;
            for (int a = text.uniform(0, 2); a > 0; --a)
                aliases.append(text.run(text.uniform(4, 20)));
            item.aliases = aliases.join(QLatin1Char('\n'));
            item.answer = text.passage(40, 200);
            item.createdAt = QDateTime::currentDateTimeUtc();
            stored.append(item.question);
            items.append(item);
        }
        insertFAQs(*corpus.store, items);
        corpus.shares = text.shares(stored);
        corpus.questions = text.questions(stored, 400, 40);
        corpus.shortQuestions = text.questions(stored, 400, 10);
    }
    return corpus;
}

// ---- the pathological corpus's questions ------------------------------------

const QStringList questions = {
    QStringLiteral("請問週末營業時間是幾點？"),
    QStringLiteral("可以刷卡嗎"),
    QStringLiteral("有停車場嗎？怎麼去"),
    QStringLiteral("iPhone 15 Pro 保固多久"),
};

void matchFAQ(benchmark::State &state)
{
    auto store = storeWithFAQs(int(state.range(0)));
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto matches = store->matchFAQ(questions.at(i++ % questions.size()), 5);
        benchmark::DoNotOptimize(matches);
    });
    for (auto _ : state) {
        times.time([&] {
            auto matches = store->matchFAQ(questions.at(i++ % questions.size()), 5);
            benchmark::DoNotOptimize(matches);
        });
    }
    times.report(state);
}
BENCHMARK(matchFAQ)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void matchDocumentQA(benchmark::State &state)
{
    auto store = storeWithPairs(int(state.range(0)));
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto matches = store->matchDocumentQA(questions.at(i++ % questions.size()), 3);
        benchmark::DoNotOptimize(matches);
    });
    for (auto _ : state) {
        times.time([&] {
            auto matches = store->matchDocumentQA(questions.at(i++ % questions.size()), 3);
            benchmark::DoNotOptimize(matches);
        });
    }
    times.report(state);
}
BENCHMARK(matchDocumentQA)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void searchChunks(benchmark::State &state)
{
    auto store = storeWithChunks(int(state.range(0)));
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto hits = store->searchChunks(questions.at(i++ % questions.size()), 20);
        benchmark::DoNotOptimize(hits);
    });
    for (auto _ : state) {
        times.time([&] {
            auto hits = store->searchChunks(questions.at(i++ % questions.size()), 20);
            benchmark::DoNotOptimize(hits);
        });
    }
    times.report(state);
}
BENCHMARK(searchChunks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void realisticMatchFAQ(benchmark::State &state)
{
    const RealisticCorpus &corpus = realisticFAQs(int(state.range(0)));
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto matches = corpus.store->matchFAQ(corpus.questions.at(i++ % corpus.questions.size()), 5);
        benchmark::DoNotOptimize(matches);
    });
    for (auto _ : state) {
        times.time([&] {
            auto matches = corpus.store->matchFAQ(corpus.questions.at(i++ % corpus.questions.size()), 5);
            benchmark::DoNotOptimize(matches);
        });
    }
    times.report(state);
}
BENCHMARK(realisticMatchFAQ)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void realisticMatchDocumentQA(benchmark::State &state)
{
    const RealisticCorpus &corpus = realisticPairs(int(state.range(0)));
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto matches = corpus.store->matchDocumentQA(corpus.questions.at(i++ % corpus.questions.size()), 3);
        benchmark::DoNotOptimize(matches);
    });
    for (auto _ : state) {
        times.time([&] {
            auto matches = corpus.store->matchDocumentQA(corpus.questions.at(i++ % corpus.questions.size()), 3);
            benchmark::DoNotOptimize(matches);
        });
    }
    times.report(state);
}
BENCHMARK(realisticMatchDocumentQA)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void realisticSearchChunks(benchmark::State &state)
{
    const RealisticCorpus &corpus = realisticChunks(int(state.range(0)));
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto hits = corpus.store->searchChunks(corpus.questions.at(i++ % corpus.questions.size()), 20);
        benchmark::DoNotOptimize(hits);
    });
    for (auto _ : state) {
        times.time([&] {
            auto hits = corpus.store->searchChunks(corpus.questions.at(i++ % corpus.questions.size()), 20);
            benchmark::DoNotOptimize(hits);
        });
    }
    times.report(state);
    state.counters["index_build_ms"] = corpus.indexBuildMs;
    state.counters["index_build_MiB"] = corpus.indexBuildMiB;
}
BENCHMARK(realisticSearchChunks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void calibratedSearch(benchmark::State &state, bool shortOnes)
{
    const CalibratedCorpus &corpus = calibratedChunks(int(state.range(0)));
    const QStringList &asked = shortOnes ? corpus.shortQuestions : corpus.questions;
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto hits = corpus.store->searchChunks(asked.at(i++ % asked.size()), 20);
        benchmark::DoNotOptimize(hits);
    });
    for (auto _ : state) {
        times.time([&] {
            auto hits = corpus.store->searchChunks(asked.at(i++ % asked.size()), 20);
            benchmark::DoNotOptimize(hits);
        });
    }
    times.report(state);
    reportShares(state, corpus.shares);
}

// Questions of 1 to 40 characters.
void calibratedSearchChunks(benchmark::State &state)
{
    calibratedSearch(state, false);
}
BENCHMARK(calibratedSearchChunks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Questions of 1 to 10 characters.
void calibratedSearchChunksShort(benchmark::State &state)
{
    calibratedSearch(state, true);
}
BENCHMARK(calibratedSearchChunksShort)->Arg(100000)->Unit(benchmark::kMillisecond);

void calibratedMatchFAQ(benchmark::State &state)
{
    const CalibratedCorpus &corpus = calibratedFAQs(int(state.range(0)));
    CallTimes times;
    qsizetype i = 0;
    times.warmUp([&] {
        auto matches = corpus.store->matchFAQ(corpus.questions.at(i++ % corpus.questions.size()), 5);
        benchmark::DoNotOptimize(matches);
    });
    for (auto _ : state) {
        times.time([&] {
            auto matches = corpus.store->matchFAQ(corpus.questions.at(i++ % corpus.questions.size()), 5);
            benchmark::DoNotOptimize(matches);
        });
    }
    times.report(state);
    reportShares(state, corpus.shares);
}
BENCHMARK(calibratedMatchFAQ)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Saving a fifty-page document again (the case of an edit), into a database that
// already holds the given number of other passages.
void saveFiftyPageDocument(benchmark::State &state)
{
    auto store = state.range(0) > 0 ? storeWithChunks(int(state.range(0))) : openStore(QStringLiteral("empty"));
    TextMaker maker(7);
    KnowledgeDocument doc;
    doc.title = QStringLiteral("商品目錄");
    doc.content = document(maker, 50);
    doc.createdAt = QDateTime::currentDateTimeUtc();
    CallTimes times;
    for (auto _ : state) {
        times.time([&] {
            auto saved = store->saveDocument(doc);
            if (!saved)
                state.SkipWithError("save failed");
            else
                doc = *saved;
        });
    }
    times.report(state);
    state.counters["characters"] = double(doc.content.size());
    static_cast<void>(store->deleteDocument(doc.id.value_or(0)));
}
BENCHMARK(saveFiftyPageDocument)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Keep the event log of the migrations out of the user's own folders.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
