#pragma once

// Finds the document passages that ground a model answer for one account: the
// full-text passage search, optionally re-weighted by sentence-embedding
// similarity to the question, weak hits dropped, ranked, and cut to a number of
// passages and characters that fit the prompt. Holds no mutable state.
//
// Runs on its caller's thread (the processor's: the passage search is a database
// query); the embedding call alone moves to the model client's thread.

#include "core/ai/CancellationToken.h"
#include "core/ai/LanguageModel.h"
#include "core/ai/RetrievedContext.h"
#include "core/store/DatabaseError.h"
#include "core/store/KnowledgeStore.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace Ostrel {

class Retriever
{
public:
    static constexpr int candidateLimit = 20;
    static constexpr int maxQueryTerms = 60;
    // An embedding that has not answered by then counts as no similarity at all.
    static constexpr double embeddingTimeoutSeconds = 3;
    static constexpr double coverageWeight = 0.6;
    static constexpr double similarityWeight = 0.4;

    // `embedding` may be null: retrieval then ranks by full-text coverage alone.
    // It must outlive the retriever.
    Retriever(std::shared_ptr<KnowledgeStore> store, double minimumCoverage, EmbeddingModel *embedding);

    double minimumCoverage() const { return m_minimumCoverage; }
    bool hasSemanticEmbedding() const { return m_embedding != nullptr; }

    // The passages for a question; the database error of the search is passed on.
    QCoro::Task<DatabaseExpected<RetrievedContext>> retrieve(QString query, int maxChunks, int maxCharacters,
                                                            CancellationToken cancel = {}) const;

    // The cosine distance of each candidate's content to the question: 0 for the
    // same meaning, up to 2. Infinite for all when the embedding fails, is
    // cancelled or takes longer than three seconds.
    QCoro::Task<QList<double>> distances(QString query, QList<ChunkHit> candidates, CancellationToken cancel) const;

    // 0.6 × coverage + 0.4 × max(1 − d, 0) for a finite distance d; the coverage
    // unchanged otherwise.
    static double blendedCoverage(double coverage, double distance);
    static double cosineDistance(const QList<double> &a, const QList<double> &b);
    // Drops hits below the minimum coverage, sorts (coverage, then bm25, both
    // descending; stable) and cuts to the passage and character budgets.
    static QList<ChunkHit> select(QList<ChunkHit> candidates, double minimumCoverage, int maxChunks, int maxCharacters);

private:
    // The embedding call under its time limit, on the model client's thread.
    QCoro::Task<std::optional<QList<QList<double>>>> embedWithin(QStringList texts, CancellationToken cancel) const;

    std::shared_ptr<KnowledgeStore> m_store;
    double m_minimumCoverage;
    EmbeddingModel *m_embedding;
};

} // namespace Ostrel
