// Speed of the answer chain's lookups against an account's database as it grows:
// matchFAQ and matchDocumentQA at 100, 1,000 and 10,000 entries, searchChunks up
// to 100,000 passages, and saving a document of fifty pages. The databases are
// real files in a throw-away folder, built once per size.

#include "core/store/KnowledgeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

using namespace Ostrel;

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

std::shared_ptr<KnowledgeStore> storeWithFAQs(int count)
{
    static std::map<int, std::shared_ptr<KnowledgeStore>> stores;
    auto &store = stores[count];
    if (!store) {
        store = openStore(QStringLiteral("faq-%1").arg(count));
        TextMaker maker{unsigned(count)};
        for (int i = 0; i < count; ++i) {
            FAQItem item;
            item.question = maker.words(3) + QStringLiteral("嗎？");
            item.aliases = maker.words(2) + QLatin1Char('\n') + maker.words(3);
            item.answer = maker.paragraph(2);
            item.createdAt = QDateTime::currentDateTimeUtc();
            if (!store->saveFAQ(item))
                qFatal("cannot save an FAQ entry");
        }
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
    }
    return store;
}

const QStringList questions = {
    QStringLiteral("請問週末營業時間是幾點？"),
    QStringLiteral("可以刷卡嗎"),
    QStringLiteral("有停車場嗎？怎麼去"),
    QStringLiteral("iPhone 15 Pro 保固多久"),
};

void matchFAQ(benchmark::State &state)
{
    auto store = storeWithFAQs(int(state.range(0)));
    qsizetype i = 0;
    for (auto _ : state) {
        auto matches = store->matchFAQ(questions.at(i++ % questions.size()), 5);
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(matchFAQ)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void matchDocumentQA(benchmark::State &state)
{
    auto store = storeWithPairs(int(state.range(0)));
    qsizetype i = 0;
    for (auto _ : state) {
        auto matches = store->matchDocumentQA(questions.at(i++ % questions.size()), 3);
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(matchDocumentQA)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void searchChunks(benchmark::State &state)
{
    auto store = storeWithChunks(int(state.range(0)));
    qsizetype i = 0;
    for (auto _ : state) {
        auto hits = store->searchChunks(questions.at(i++ % questions.size()), 20);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(searchChunks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) {
        auto saved = store->saveDocument(doc);
        if (!saved)
            state.SkipWithError("save failed");
        else
            doc = *saved;
    }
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
