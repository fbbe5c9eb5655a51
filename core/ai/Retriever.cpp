/*
 * Turns a question into a short list of passages: candidates come from the full-text search,
 * embedding distances are blended into their coverage when there is a model, and the result is
 * filtered, ranked and cut. The embedding step may run on another thread while the coroutine
 * waits. When it yields no vectors the distances stay infinite and the coverage stands, whereas a
 * search error ends the retrieval.
 */
#include "core/ai/Retriever.h"

#include "core/ai/ContinuousTimer.h"
#include "core/text/TextTokenizer.h"
#include "core/util/Text.h"
#include "core/util/ThreadHop.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ostrel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

Retriever::Retriever(std::shared_ptr<KnowledgeStore> store, double minimumCoverage, EmbeddingModel *embedding)
    : m_store(std::move(store)), m_minimumCoverage(minimumCoverage), m_embedding(embedding)
{
}

double Retriever::cosineDistance(const QList<double> &a, const QList<double> &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return infinity;
    double dot = 0;
    double normA = 0;
    double normB = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    // A zero vector has no direction: NaN, which leaves the coverage as it is.
    return 1.0 - dot / (std::sqrt(normA) * std::sqrt(normB));
}

double Retriever::blendedCoverage(double coverage, double distance)
{
    // Catches both infinity (no vectors) and NaN (a zero vector).
    if (!std::isfinite(distance))
        return coverage;
    // Coverage 0.5 at distance 0.25 gives 0.3 + 0.3 = 0.6. Distances above 1 count as 1, so an
    // opposite meaning adds nothing but subtracts nothing either.
    return coverageWeight * coverage + similarityWeight * std::max(1.0 - distance, 0.0);
}

QCoro::Task<QList<double>> Retriever::distances(QString query, QList<ChunkHit> candidates, CancellationToken cancel) const
{
    QList<double> result(candidates.size(), infinity);
    if (!m_embedding || candidates.isEmpty())
        co_return result;

    // The question goes first, so the vector of candidate i is found at i + 1.
    QStringList texts{query};
    for (const auto &hit : candidates)
        texts.append(hit.content);

    // The model client is confined to its thread: the call, its timer and its
    // token live there; the caller's thread only gets the vectors back. The
    // caller's token is confined to the caller's thread, so across threads the
    // call keeps only its time limit.
    const auto *client = dynamic_cast<const QObject *>(m_embedding);
    QThread *home = QThread::currentThread();
    QThread *modelThread = client ? client->thread() : home;
    // `texts` and `cancel` are captured by reference and live in this coroutine's frame, which has
    // to stay alive until the hop is over.
    auto embedding = [this, &texts, &cancel, home, modelThread]() {
        return embedWithin(texts, home == modelThread ? cancel : CancellationToken());
    };
    const auto vectors = co_await ThreadHop::call(home, modelThread, std::move(embedding));
    // The count check also guards the indexing below.
    if (!vectors || vectors->size() != texts.size())
        co_return result;
    for (qsizetype i = 0; i < candidates.size(); ++i)
        result[i] = cosineDistance(vectors->first(), vectors->at(i + 1));
    co_return result;
}

QCoro::Task<std::optional<QList<QList<double>>>> Retriever::embedWithin(QStringList texts, CancellationToken cancel) const
{
    // A token of its own lets the time limit stop this call without cancelling the caller's token;
    // either source can trip it. Both lambdas refer to it, so it is declared before the timer and
    // the link and destroyed after them.
    CancellationToken call;
    ContinuousTimer timer;
    QObject::connect(&timer, &ContinuousTimer::timedOut, [&call] { call.cancel(); });
    const auto link = cancel.onCancelled([&call] { call.cancel(); });
    timer.start(embeddingTimeoutSeconds);
    auto vectors = co_await m_embedding->embed(texts, call);
    timer.stop();
    if (!vectors)
        co_return std::nullopt;
    co_return std::move(vectors).value();
}

QList<ChunkHit> Retriever::select(QList<ChunkHit> candidates, double minimumCoverage, int maxChunks, int maxCharacters)
{
    QList<ChunkHit> kept;
    for (auto &hit : candidates) {
        if (hit.coverage >= minimumCoverage)
            kept.append(std::move(hit));
    }
    // Exact comparison, as a tolerance would break the strict ordering the sort requires.
    std::stable_sort(kept.begin(), kept.end(), [](const ChunkHit &a, const ChunkHit &b) {
        if (a.coverage != b.coverage)
            return a.coverage > b.coverage;
        return a.bm25 > b.bm25;
    });

    QList<ChunkHit> result;
    qint64 used = 0;
    for (auto &hit : kept) {
        if (result.size() >= maxChunks)
            break;
        const qint64 length = Text::graphemeCount(hit.textForPrompt());
        // The first hit that does not fit ends the selection, even if a later one would: with a
        // budget of 100, lengths 60, 50 and 30 keep only the first.
        if (used + length > maxCharacters) {
            // A best hit that is too long by itself is shortened, so that the answer still has
            // some grounding.
            if (result.isEmpty()) {
                hit.content = Text::prefixGraphemes(hit.content, maxCharacters);
                result.append(std::move(hit));
            }
            break;
        }
        used += length;
        result.append(std::move(hit));
    }
    return result;
}

QCoro::Task<DatabaseExpected<RetrievedContext>> Retriever::retrieve(QString query, int maxChunks, int maxCharacters,
                                                                    CancellationToken cancel) const
{
    // A question without a single term finds nothing and reads nothing.
    RetrievedContext context;
    if (!TextTokenizer::ftsQuery(TextTokenizer::expandedQuery(query), maxQueryTerms))
        co_return context;

    auto candidates = m_store->searchChunks(query, candidateLimit);
    if (!candidates)
        co_return unexpected(candidates.error());

    QList<ChunkHit> hits = std::move(candidates).value();
    if (m_embedding && !hits.isEmpty()) {
        // The list has one entry per hit in the same order, also on failure. Blending comes before
        // select(), so the minimum applies to the blended coverage.
        const QList<double> distance = co_await distances(query, hits, std::move(cancel));
        for (qsizetype i = 0; i < hits.size(); ++i)
            hits[i].coverage = blendedCoverage(hits[i].coverage, distance[i]);
    }
    // Named rather than an aggregate temporary in the co_return: g++ 12 mishandles
    // the lifetime of such temporaries in coroutines.
    context.hits = select(std::move(hits), m_minimumCoverage, maxChunks, maxCharacters);
    co_return context;
}

} // namespace Ostrel
