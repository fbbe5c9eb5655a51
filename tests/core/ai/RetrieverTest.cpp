#include "core/ai/Retriever.h"
#include "core/text/TextTokenizer.h"

#include "QtPrinters.h"
#include "StandInFixture.h"

#include <QJsonArray>
#include <QThread>

#include <cmath>
#include <limits>

using namespace Ostrel;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;

namespace {

// Document id and title are the same for every hit, so the tests differ only in what select() and
// the context text depend on.
ChunkHit hit(qint64 id, double coverage, double bm25, QString content, QString heading = {})
{
    ChunkHit h;
    h.id = id;
    h.documentId = 1;
    h.documentTitle = QStringLiteral("說明");
    h.heading = std::move(heading);
    h.content = std::move(content);
    h.coverage = coverage;
    h.bm25 = bm25;
    return h;
}

// Keeps the order, so one comparison checks both which hits were chosen and how they rank.
QList<qint64> ids(const QList<ChunkHit> &hits)
{
    QList<qint64> result;
    for (const auto &h : hits)
        result.append(h.id);
    return result;
}

TEST(RetrievedContextTest, TextAndSourceLabel)
{
    // The label lists the ids of the passages, not of their document. A heading gets its own line
    // in brackets and is left out when empty; a single passage is numbered too.
    RetrievedContext context{{hit(7, 1, 1, QStringLiteral("週一至週五"), QStringLiteral("營業時間")), hit(9, 1, 1, QStringLiteral("台北市"))}};
    EXPECT_EQ(context.sourceLabel(), QStringLiteral("doc:7,9"));
    EXPECT_EQ(context.text(), QStringLiteral("資料1：【營業時間】\n週一至週五\n\n資料2：台北市"));
    const RetrievedContext single{{hit(12, 1, 1, QStringLiteral("週一至週五"), QStringLiteral("營業時間"))}};
    EXPECT_EQ(single.text(), QStringLiteral("資料1：【營業時間】\n週一至週五"));
    EXPECT_EQ(RetrievedContext().sourceLabel(), QStringLiteral("doc:"));
    EXPECT_TRUE(RetrievedContext().isEmpty());
    EXPECT_EQ(RetrievedContext().text(), QString());
}

TEST(RetrieverSelect, DropsWeakHitsAndRanksByCoverageThenBm25)
{
    // The threshold is inclusive: 0.2 stays and 0.19 goes, even with the best bm25. Among the hits
    // at 0.5 the higher bm25 wins, and 4 and 5, equal in both, keep their order.
    const QList<ChunkHit> candidates{hit(1, 0.19, 9, QStringLiteral("a")), hit(2, 0.2, 1, QStringLiteral("b")),
                                     hit(3, 0.5, 1, QStringLiteral("c")), hit(4, 0.5, 3, QStringLiteral("d")),
                                     hit(5, 0.5, 3, QStringLiteral("e"))};
    EXPECT_EQ(ids(Retriever::select(candidates, 0.2, 10, 1000)), (QList<qint64>{4, 5, 3, 2}));
}

TEST(RetrieverSelect, CutsToPassagesAndCharacters)
{
    const QList<ChunkHit> five{hit(1, 0.9, 0, QStringLiteral("一")), hit(2, 0.8, 0, QStringLiteral("二")), hit(3, 0.7, 0, QStringLiteral("三")),
                               hit(4, 0.6, 0, QStringLiteral("四")), hit(5, 0.5, 0, QStringLiteral("五")), hit(6, 0.4, 0, QStringLiteral("六"))};
    // A limit of zero passages gives an empty list, although a first hit is otherwise let through
    // even when it is too long.
    EXPECT_TRUE(Retriever::select(five, 0.2, 0, 1000).isEmpty());
    EXPECT_EQ(ids(Retriever::select(five, 0.2, 5, 1000)), (QList<qint64>{1, 2, 3, 4, 5}));

    // A second hit that would cross the budget ends the list, even if a later one fits.
    const QList<ChunkHit> budgeted{hit(1, 0.9, 0, QString(60, u'甲')), hit(2, 0.8, 0, QString(50, u'乙')),
                                   hit(3, 0.7, 0, QString(5, u'丙'))};
    // 60 + 50 = 110 is over 100, so the list ends after the first hit, although 60 + 5 would have
    // fitted.
    EXPECT_EQ(ids(Retriever::select(budgeted, 0.2, 5, 100)), QList<qint64>{1});
    // The heading block counts: "【" + heading + "】\n" is four characters more here.
    const QList<ChunkHit> headed{hit(1, 0.9, 0, QString(50, u'甲'), QStringLiteral("標")), hit(2, 0.8, 0, QString(46, u'乙'))};
    // 50 + 4 for the heading block + 46 is exactly 100, which still fits; with 99 the second hit
    // is left out.
    EXPECT_EQ(ids(Retriever::select(headed, 0.2, 5, 100)), (QList<qint64>{1, 2}));
    EXPECT_EQ(ids(Retriever::select(headed, 0.2, 5, 99)), QList<qint64>{1});

    // A first hit longer than the budget comes alone, its content cut.
    const auto cut = Retriever::select({hit(1, 0.9, 0, QString(300, u'長'), QStringLiteral("標題")), hit(2, 0.8, 0, QStringLiteral("短"))}, 0.2, 5, 100);
    ASSERT_EQ(cut.size(), 1);
    // The content alone may fill the whole budget; the heading is kept and not subtracted from it.
    EXPECT_EQ(cut.first().content, QString(100, u'長'));
    EXPECT_EQ(cut.first().heading, QStringLiteral("標題"));
}

TEST(RetrieverBlend, EmbeddingWeighsInOnlyForFiniteDistances)
{
    // The expected values follow 0.6 × coverage + 0.4 × (1 − distance), with the similarity never
    // below zero. For coverage 0.5 and distance 0 that is 0.3 + 0.4 = 0.7.
    EXPECT_DOUBLE_EQ(Retriever::blendedCoverage(0.5, 1.3), 0.3); // no similarity: 0.6 × coverage
    EXPECT_DOUBLE_EQ(Retriever::blendedCoverage(0.5, 0.0), 0.7);
    EXPECT_DOUBLE_EQ(Retriever::blendedCoverage(0.5, 0.5), 0.5);
    // With an infinite or NaN distance there is nothing to blend, so the coverage stays whole
    // instead of shrinking to 0.6 of itself.
    EXPECT_DOUBLE_EQ(Retriever::blendedCoverage(0.5, std::numeric_limits<double>::infinity()), 0.5);
    EXPECT_DOUBLE_EQ(Retriever::blendedCoverage(0.5, std::nan("")), 0.5);
    EXPECT_DOUBLE_EQ(Retriever::cosineDistance({1, 0}, {1, 0}), 0.0);
    EXPECT_DOUBLE_EQ(Retriever::cosineDistance({1, 0}, {-1, 0}), 2.0);
    // A zero vector has no direction and gives NaN, and vectors of different length give infinity.
    // Both are the values that blendedCoverage() passes over.
    EXPECT_TRUE(std::isnan(Retriever::cosineDistance({0, 0}, {1, 0})));
    EXPECT_TRUE(std::isinf(Retriever::cosineDistance({1, 0}, {1, 0, 0})));
}

// A real account database with two documents, and the model stand-in for embeddings.
class RetrieverTest : public TestSupport::StandInFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, as it provides the server and client that the tests use
        // beside the store.
        StandInFixture::SetUp();
        auto opened = KnowledgeStore::inMemory();
        ASSERT_TRUE(opened.hasValue());
        store = opened.value();
        // The line starting with "#" becomes the heading of the stored passage, which a test below
        // reads back.
        save(QStringLiteral("營業資訊"), QStringLiteral("# 營業時間\n週一至週五 10:00 到 21:00，週六日公休。"));
        save(QStringLiteral("交通"), QStringLiteral("# 地址\n台北市中山區南京東路一段 1 號，近捷運站。"));
    }

    void save(const QString &title, const QString &content)
    {
        KnowledgeDocument document;
        document.title = title;
        document.content = content;
        document.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store->saveDocument(document).hasValue());
    }

    // Embeds the question as (1, 0) and each passage at the distance `distance`
    // gives for its text.
    void embedWith(std::function<double(const QString &)> distance)
    {
        // The function is captured by value, because the handler runs long after embedWith() has
        // returned.
        server.setHandler("POST", QStringLiteral("/v1/embeddings"), [distance](const ModelStandIn::Request &request) {
            QList<QList<double>> vectors;
            const QJsonArray input = request.json.value(u"input").toArray();
            for (qsizetype i = 0; i < input.size(); ++i) {
                // The first input is the question; the passages follow it.
                if (i == 0) {
                    vectors.append({1, 0});
                    continue;
                }
                // Gives a vector of length 1 at the wanted distance from (1, 0). Distance 1.3
                // means a cosine of -0.3 and a second part of about 0.954. The max() keeps a tiny
                // negative rounding error out of the square root.
                const double cosine = 1 - distance(input[i].toString());
                vectors.append({cosine, std::sqrt(std::max(0.0, 1 - cosine * cosine))});
            }
            return ModelStandIn::embeddingList(vectors);
        });
    }

    QList<ChunkHit> plainHits(const QString &query)
    {
        // No model client and a minimum of 0, so these are the unblended scores with no hit
        // dropped. The limits equal those of the other tests, so the lists can be compared.
        Retriever plain(store, 0, nullptr);
        const auto result = runCoro(plain.retrieve(query, 5, 4500));
        EXPECT_TRUE(result && result->hasValue());
        return result && result->hasValue() ? result->value().hits : QList<ChunkHit>();
    }

    int embeddingRequests() const { return server.requestCount(QStringLiteral("/v1/embeddings")); }

    std::shared_ptr<KnowledgeStore> store;
};

TEST_F(RetrieverTest, FullTextAloneWithoutAnEmbedding)
{
    Retriever retriever(store, 0.2, nullptr);
    EXPECT_FALSE(retriever.hasSemanticEmbedding());
    EXPECT_EQ(retriever.minimumCoverage(), 0.2);
    const auto result = runCoro(retriever.retrieve(QStringLiteral("請問營業時間是幾點？"), 5, 4500));
    ASSERT_TRUE(result && result->hasValue());
    ASSERT_FALSE(result->value().isEmpty());
    const ChunkHit &first = result->value().hits.first();
    EXPECT_EQ(first.heading, QStringLiteral("營業時間"));
    // Coverage is measured over title, heading and content together, so words found only in the
    // heading count too.
    EXPECT_DOUBLE_EQ(first.coverage, TextTokenizer::coverage(QStringLiteral("請問營業時間是幾點？"),
                                                             first.documentTitle + first.heading + first.content));
    EXPECT_TRUE(result->value().sourceLabel().startsWith(QStringLiteral("doc:") + QString::number(first.id)));
}

TEST_F(RetrieverTest, QuestionWithoutTermsFindsNothingAndAsksNothing)
{
    Retriever retriever(store, 0.2, client.get());
    // Empty text, punctuation and emoji hold no search terms. The retriever has a client here, yet
    // it must return before asking for embeddings.
    for (const QString &question : {QString(), QStringLiteral("？！…"), QStringLiteral("👍🏽🎉")}) {
        const auto result = runCoro(retriever.retrieve(question, 5, 4500));
        ASSERT_TRUE(result && result->hasValue());
        EXPECT_TRUE(result->value().isEmpty());
    }
    EXPECT_EQ(embeddingRequests(), 0);
}

TEST_F(RetrieverTest, EmbeddingDistanceBlendsIntoTheCoverage)
{
    const QString question = QStringLiteral("營業時間");
    const QList<ChunkHit> plain = plainHits(question);
    ASSERT_FALSE(plain.isEmpty());

    embedWith([](const QString &) { return 1.3; }); // unrelated: contributes nothing
    // The minimum is 0 so that no hit falls out when its coverage shrinks to 0.6 of the plain
    // value.
    Retriever retriever(store, 0, client.get());
    EXPECT_TRUE(retriever.hasSemanticEmbedding());
    const auto far = runCoro(retriever.retrieve(question, 5, 4500));
    ASSERT_TRUE(far && far->hasValue());
    ASSERT_EQ(far->value().hits.size(), plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i)
        EXPECT_NEAR(far->value().hits[i].coverage, 0.6 * plain[i].coverage, 1e-9);

    const auto sent = server.requests(QStringLiteral("/v1/embeddings")).first();
    const QJsonArray input = sent.json.value(u"input").toArray();
    // One request carries the question and all passages, in full-text order and as content only,
    // without title or heading.
    ASSERT_EQ(input.size(), plain.size() + 1);
    EXPECT_EQ(input[0].toString(), question);
    EXPECT_EQ(input[1].toString(), plain[0].content);
}

TEST_F(RetrieverTest, SimilarPassageCanOvertakeABetterFullTextHit)
{
    const QString question = QStringLiteral("幾點開門，地址在哪");
    const QList<ChunkHit> plain = plainHits(question);
    ASSERT_GE(plain.size(), 2);
    const QString second = plain[1].content;
    // The second hit gets 0.6 × coverage + 0.4 and the others only 0.6 × coverage, so it moves
    // ahead unless the first led by about 0.67 or more.
    embedWith([second](const QString &text) { return text == second ? 0.0 : 2.0; });
    Retriever retriever(store, 0, client.get());
    const auto result = runCoro(retriever.retrieve(question, 5, 4500));
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ(result->value().hits.first().content, second);
}

TEST_F(RetrieverTest, EmbeddingFailureCountsAsNoSimilarity)
{
    const QString question = QStringLiteral("營業時間");
    const QList<ChunkHit> plain = plainHits(question);
    server.setReply("POST", QStringLiteral("/v1/embeddings"), ModelStandIn::errorReply(500, QStringLiteral("no embeddings")));
    Retriever retriever(store, 0, client.get());
    const auto result = runCoro(retriever.retrieve(question, 5, 4500));
    ASSERT_TRUE(result && result->hasValue());
    // The hits equal the plain ones, scores included: a failed embedding leaves coverage alone,
    // unlike a distance of 1.3, which lowers it.
    EXPECT_EQ(result->value().hits, plain);
    // One request only, so a failure is not tried again.
    EXPECT_EQ(embeddingRequests(), 1);
}

TEST_F(RetrieverTest, SlowEmbeddingIsGivenUpAfterThreeSeconds)
{
    const QString question = QStringLiteral("營業時間");
    const QList<ChunkHit> plain = plainHits(question);
    // The reply never comes, so this test lasts as long as the retriever is willing to wait.
    server.setReply("POST", QStringLiteral("/v1/embeddings"), ModelStandIn::held(ModelStandIn::embeddingList({})));
    Retriever retriever(store, 0, client.get());
    const auto result = runCoro(retriever.retrieve(question, 5, 4500));
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ(result->value().hits, plain);
    // Giving up must also cancel the request, not leave it open behind the finished search.
    EXPECT_TRUE(TestSupport::waitUntil([this] { return server.requests(QStringLiteral("/v1/embeddings")).first().abortedByClient; }));
}

} // namespace

// The passage search runs on the caller's thread; only the embedding call goes
// to the thread of the model client, and the result comes back to the caller.
TEST_F(RetrieverTest, TheEmbeddingIsAskedForOnTheModelClientsThread)
{
    const QString question = QStringLiteral("營業時間");
    const QList<ChunkHit> plain = plainHits(question);
    ASSERT_FALSE(plain.isEmpty());
    embedWith([](const QString &) { return 1.3; });

    QThread modelThread;
    modelThread.start();
    QObject anchor;
    // An object that lives on the model thread, so functions invoked through it run there.
    anchor.moveToThread(&modelThread);
    ModelServerClient *remote = nullptr;
    const ModelServerConfig settings = config();
    // The client is created on the model thread and so belongs to it. The blocking call makes sure
    // remote is set, and the captured references are still valid, before the test goes on.
    QMetaObject::invokeMethod(&anchor, [&] { remote = new ModelServerClient(settings); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return remote->state() == ModelState::Available; }));

    Retriever retriever(store, 0, remote);
    QThread *caller = QThread::currentThread();
    QThread *resumedOn = nullptr;
    // Kept in a named variable, because the coroutine reads its captures from the lambda object,
    // which has to live until the task is done.
    auto retrieving = [&]() -> QCoro::Task<DatabaseExpected<RetrievedContext>> {
        auto found = co_await retriever.retrieve(question, 5, 4500);
        // Records where the coroutine continues after the await; without a return to the caller
        // this would be the model thread.
        resumedOn = QThread::currentThread();
        co_return found;
    };
    const auto far = runCoro(retrieving());
    ASSERT_TRUE(far && far->hasValue());
    EXPECT_EQ(resumedOn, caller);
    ASSERT_EQ(far->value().hits.size(), plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i)
        EXPECT_NEAR(far->value().hits[i].coverage, 0.6 * plain[i].coverage, 1e-9);
    EXPECT_EQ(embeddingRequests(), 1);

    // Deleted on its own thread, and before quit(), since the blocking call needs that thread's
    // event loop to be running.
    QMetaObject::invokeMethod(&anchor, [&] { delete remote; }, Qt::BlockingQueuedConnection);
    modelThread.quit();
    // A QThread must have finished before it is destroyed, so the test waits here.
    modelThread.wait();
}
