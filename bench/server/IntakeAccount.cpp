/*
 * Sets up one account's settings, stores, journal and message processor under a single directory,
 * and hands out the intakes that feed webhook bodies to it. An intake goes either through the
 * processor or straight to the journal, and answers by return value or by callback. Both routes
 * first give the body's events new identifiers, so the same body can be sent repeatedly. The
 * processor lives on a worker thread and is destroyed there. The intakes capture the account by
 * pointer, so it must outlive them.
 */
#include "IntakeAccount.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <atomic>
#include <thread>

using namespace Ostrel;

namespace BenchSupport {

namespace {

// Shared by all accounts in the process, so two of them never hand out the same identifier; atomic
// so that concurrent intakes stay distinct too.
std::atomic<qint64> s_serial{0};

// Each request's events as LINE would send new ones: fresh identifiers, in the
// events' own text too (which the journal stores as it came).
LineWebhookBody withFreshIds(const LineWebhookBody &body)
{
    LineWebhookBody copy = body;
    for (LineEvent &event : copy.events) {
        const QString fresh = QStringLiteral("bench-%1").arg(s_serial.fetch_add(1));
        // Moved out rather than copied: the event is itself copied into its new origin below, and
        // must not carry the old one along. An event that leaves the loop early therefore ends
        // with no origin.
        const std::shared_ptr<const LineEvent::Origin> origin = std::move(event.origin);
        event.webhookEventId = fresh;
        if (!origin || !origin->event.webhookEventId)
            continue;
        const QByteArray old = "\"webhookEventId\":\"" + origin->event.webhookEventId->toUtf8() + '"';
        const qsizetype at = origin->json.indexOf(old);
        if (at < 0)
            continue;
        QByteArray json = origin->json;
        // Only the first match changes, and the length may differ: "webhookEventId":"A1" becomes
        // "webhookEventId":"bench-7".
        json.replace(at, old.size(), QByteArray("\"webhookEventId\":\"" + fresh.toUtf8() + '"'));
        event.origin = std::make_shared<const LineEvent::Origin>(LineEvent::Origin{std::move(json), event});
    }
    return copy;
}

} // namespace

IntakeAccount::IntakeAccount(bool journalInMemory)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("logs")));
    m_log = std::make_unique<EventLog>(m_dir.filePath(QStringLiteral("logs")));
    m_settings = std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json")));
    m_global = std::make_unique<GlobalSettingsStore>(m_dir.filePath(QStringLiteral("global.json")));
    m_store = KnowledgeStore::open(m_dir.filePath(QStringLiteral("ostrel.sqlite"))).value();
    m_journal = WebhookJournal::open(journalInMemory ? QStringLiteral(":memory:")
                                                     : m_dir.filePath(QStringLiteral("intake.sqlite")))
                    .value();
    // As an account's journal is.
    m_journal->setFillAhead(WebhookJournal::fillPause);
    m_worker.start();
    MessageProcessor::Dependencies deps;
    deps.settings = m_settings;
    deps.global = m_global.get();
    deps.store = m_store;
    deps.log = m_log.get();
    deps.journal = m_journal;
    m_processor = new MessageProcessor(deps);
    m_processor->moveToThread(&m_worker);
}

IntakeAccount::~IntakeAccount()
{
    m_processor->stop();
    MessageProcessor *processor = m_processor;
    // Runs the delete on the processor's own thread and waits for it. This must precede quit():
    // with the event loop gone, the blocking call would never return.
    QMetaObject::invokeMethod(processor, [processor] { delete processor; }, Qt::BlockingQueuedConnection);
    m_processor = nullptr;
    m_worker.quit();
    m_worker.wait();
}

bool IntakeAccount::awaitBodiesFilled(std::chrono::milliseconds patience) const
{
    const auto filled = [this] {
        for (const char *file : {"intake.sqlite-bodies0", "intake.sqlite-bodies1"}) {
            // A file that does not exist yet has size 0, so it counts as unfilled.
            if (QFileInfo(m_dir.filePath(QLatin1String(file))).size() < WebhookJournal::bodyFileBound)
                return false;
        }
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!filled()) {
        // Checked after the files, so even zero patience gets one look.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

WebhookTarget::Intake IntakeAccount::processorIntake()
{
    return [this](const LineWebhookBody &body) { return m_processor->enqueue(withFreshIds(body)); };
}

WebhookTarget::Intake IntakeAccount::journalIntake()
{
    return [this](const LineWebhookBody &body) {
        return m_journal->append(withFreshIds(body).events, QDateTime::currentDateTimeUtc()).hasValue();
    };
}

WebhookTarget::AsyncIntake IntakeAccount::processorIntakeThen()
{
    return [this](const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
        m_processor->enqueueThen(withFreshIds(body), {}, std::move(done));
    };
}

WebhookTarget::AsyncIntake IntakeAccount::journalIntakeThen()
{
    return [this](const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
        // Reduces the journal's result to the plain success flag that the callback takes.
        m_journal->appendThen(withFreshIds(body).events, QDateTime::currentDateTimeUtc(),
                              [done = std::move(done)](const auto &result) { done(result.hasValue()); });
    };
}

} // namespace BenchSupport
