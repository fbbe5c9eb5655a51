/*
 * Sets up and tears down the store. The factories open the queue, migrate the database in an
 * exclusive unit and only then construct the object, so a failed migration yields an error and no
 * store.
 */
#include "core/store/KnowledgeStore.h"

#include "core/store/FullTextIndex.h"
#include "core/store/Migrator.h"
#include "core/store/PassageIndex.h"
#include "core/store/QuestionFeatures.h"
#include "core/store/Schema.h"
#include "core/util/Instant.h"

namespace Ostrel {

KnowledgeStore::KnowledgeStore(std::unique_ptr<DatabaseQueue> queue, Clock clock)
    : m_dbQueue(std::move(queue)),
      m_clock(std::move(clock)),
      m_scorer(std::make_unique<QuestionScorer>()),
      m_faqIndex(std::make_unique<FullTextIndex>(QStringLiteral("faq_fts"), QStringLiteral("faqId"),
                                                 QStringLiteral("tokens"))),
      m_passageIndex(std::make_unique<PassageIndex>())
{
    // The callback captures this, so the destructor has to clear it while the queue still exists.
    m_dbQueue->setGroupCommitWork([this](SqlConnection &db) { writePendingCounts(db); });
}

KnowledgeStore::~KnowledgeStore()
{
    // An open group commits, with the counts gathered into it, before the
    // work that writes them goes.
    m_dbQueue->exclusive([](SqlConnection &) {});
    m_dbQueue->setGroupCommitWork({});
    std::lock_guard lock(m_passageBuilderMutex);
    m_stopping.store(true);
    // Destroying a std::thread that is still joinable would terminate the process.
    if (m_passageBuilder.joinable())
        m_passageBuilder.join();
}

DatabaseExpected<std::shared_ptr<KnowledgeStore>> KnowledgeStore::create(const QString &path, Clock clock)
{
    auto queue = DatabaseQueue::open(path);
    if (!queue)
        return unexpected(queue.error());
    const auto migrated =
        (*queue)->exclusive([](SqlConnection &db) { return Migrator::apply(db, Schema::migrations()); });
    if (!migrated)
        return unexpected(migrated.error());
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<KnowledgeStore>(new KnowledgeStore(std::move(queue).value(), std::move(clock)));
}

DatabaseExpected<std::shared_ptr<KnowledgeStore>> KnowledgeStore::open(const QString &path, Clock clock)
{
    return create(path, std::move(clock));
}

DatabaseExpected<std::shared_ptr<KnowledgeStore>> KnowledgeStore::inMemory(Clock clock)
{
    // SQLite drops a ":memory:" database when its connection closes.
    return create(QStringLiteral(":memory:"), std::move(clock));
}

QDateTime KnowledgeStore::now() const
{
    // A supplied clock may answer in any time zone; its time is converted to UTC here.
    return m_clock ? m_clock().toUTC() : Instant::now();
}

} // namespace Ostrel
