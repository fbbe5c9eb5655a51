// Wiring an account's message processor into the application: its dependencies,
// its callbacks, its forwarding, its route and the records it publishes.

#include "app/model/AppModel.h"

#include "core/line/thumbnails/JpegThumbnailEncoder.h"
#include "core/processor/MessageProcessor.h"
#include "core/util/Instant.h"
#include "core/util/Text.h"

#include <QUuid>

namespace OstrelApp {

using namespace Ostrel;

QCoro::Task<> AppModel::ensureProcessor(AccountRuntime *runtime)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    // An account whose deletion is under way keeps none: its folder (journal,
    // database) is about to go, and its route is already gone.
    if (!rt || m_deleting.contains(rt->accountId()))
        co_return;
    // One build at a time per account: a second call waits for the first and then
    // only refreshes the route, instead of registering a half-built processor.
    InferenceGate &gate = rt->processorGate();
    co_await gate.acquire();
    if (!self || !rt)
        co_return; // the gate went with the runtime
    if (m_deleting.contains(rt->accountId())) {
        rt->processorGate().release();
        co_return;
    }
    if (rt->hasProcessor())
        registerRoute(*rt);
    else
        co_await buildProcessor(rt.data());
    if (rt)
        rt->processorGate().release();
}

QCoro::Task<> AppModel::buildProcessor(AccountRuntime *runtime)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);

    if (!m_thumbnails)
        m_thumbnails = std::make_shared<JpegThumbnailEncoder>();
    MessageProcessor::Dependencies deps;
    deps.settings = rt->sharedSettingsStore();
    deps.global = m_globalStore.get();
    deps.store = rt->store();
    deps.retriever = rt->sharedRetriever();
    deps.journal = rt->journal();
    deps.ai = &m_engine->engine();
    deps.log = &m_log;
    deps.accountName = rt->account().name;
    deps.inboundMediaDir = rt->inboundDirectory();
    deps.thumbnails = m_thumbnails;
    rt->setProcessorHost(std::make_unique<ProcessorHost>(deps, rt->tokenProvider(), m_accountEnvironment.lineEndpoints));
    MessageProcessor *processor = rt->processor();

    // Kept as they are now: later additions, removals or renames do not change
    // the hand-off notification of this processor.
    const bool multiAccount = m_runtimes.size() > 1;
    const QString accountName = rt->account().name;
    const std::shared_ptr<KnowledgeStore> store = rt->store();

    // Runs on the processor's thread: only the database and the notifier.
    processor->setHandoffHandler(nullptr, [store, multiAccount, accountName](QString userId,
                                                                            QString text) -> QCoro::Task<void> {
        const auto stored = store->displayName(userId);
        const QString name = stored && *stored && !(*stored)->isEmpty() ? **stored
                                                                        : AccountRuntime::fallbackCustomerName(userId);
        QString title = multiAccount ? QStringLiteral("【") + accountName + QStringLiteral("】") : QString();
        title += QStringLiteral("需要專人回覆：") + name;
        Notifier::shared().notify(title, Text::prefixGraphemes(text, 80),
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        co_return;
    });
    // The others run on the GUI thread, through the runtime as receiver: they
    // are skipped once the runtime is gone.
    processor->setBookingHandler(rt, [self, rt](Booking booking) -> QCoro::Task<void> {
        if (self && rt)
            self->handleNewBooking(booking, *rt);
        co_return;
    });
    processor->setQuoteHandler(rt, [self, rt](QuoteRequest request) -> QCoro::Task<void> {
        if (self && rt)
            self->handleNewQuote(request, *rt);
        co_return;
    });
    processor->setMediaHandler(rt, [rt](QString) -> QCoro::Task<void> {
        if (rt)
            rt->reloadConversations();
        co_return;
    });
    processor->setReplyWindowHandler(rt, [rt](QString userId, std::optional<QDateTime> until) -> QCoro::Task<void> {
        if (rt)
            rt->setReplyWindow(userId, until);
        co_return;
    });
    processor->start();

    co_await setUpForwarder(rt.data());
    // A stop or a deletion meanwhile took the processor: nothing of it is registered.
    if (!self || !rt || rt->processor() != processor)
        co_return;

    // Registered last: the first webhook the server resolves for the account
    // finds a running processor with its forwarding in place.
    registerRoute(*rt);

    rt->setRecordsConnection(connect(processor, &MessageProcessor::recordPublished, rt.data(),
                                     [self, rt](const ProcessedRecord &record) {
                                         if (self)
                                             self->handleRecord(rt, record);
                                     }));
}

void AppModel::registerRoute(AccountRuntime &runtime)
{
    m_routes->setEntry(runtime.accountId(), WebhookRoutes::Entry{runtime.keychain(), {}, runtime.makeForwardHandler(),
                                                                 runtime.processorIntake(),
                                                                 runtime.processorIntakeThen()});
}

void AppModel::handleRecord(QPointer<AccountRuntime> rt, const ProcessedRecord &record)
{
    if (!rt)
        return;
    rt->addRecord(record);
    const ProcessingOutcome::Kind kind = record.outcome.kind;
    if (kind != ProcessingOutcome::Kind::OwnerAction) {
        assign(m_lastInboundAt, std::optional<QDateTime>(record.date), Aspect::Inbound);
        if (m_verificationStartedAt && !m_verificationRecord) {
            m_verificationRecord = record;
            markChanged(Aspect::Verification);
        }
    }
    rt->reloadStats();
    rt->reloadConversations();

    const QString &user = record.userId;
    switch (kind) {
    case ProcessingOutcome::Kind::NoAnswer:
        rt->reloadGaps();
        rt->setActiveQuoteUser(user, false);
        break;
    case ProcessingOutcome::Kind::BookingStep:
        rt->reloadBookings();
        rt->setActiveBookingUser(user, true);
        rt->setActiveQuoteUser(user, false);
        break;
    case ProcessingOutcome::Kind::BookingConfirmed:
    case ProcessingOutcome::Kind::BookingCancelled:
    case ProcessingOutcome::Kind::OwnerAction:
        // An owner accepted, declined or annotated a booking in the chat.
        if (kind == ProcessingOutcome::Kind::OwnerAction && record.outcome.bookingId)
            syncCalendar(*record.outcome.bookingId, *rt);
        rt->reloadBookings();
        rt->setActiveBookingUser(user, false);
        rt->setActiveQuoteUser(user, false);
        break;
    case ProcessingOutcome::Kind::QuoteStep:
        rt->reloadQuotes();
        rt->setActiveQuoteUser(user, true);
        break;
    case ProcessingOutcome::Kind::QuoteDone:
    case ProcessingOutcome::Kind::QuoteCancelled:
        rt->reloadQuotes();
        rt->setActiveQuoteUser(user, false);
        break;
    default:
        rt->setActiveQuoteUser(user, false);
        break;
    }
}

void AppModel::startVerification()
{
    assign(m_verificationStartedAt, std::optional<QDateTime>(Instant::now()), Aspect::Verification);
    assign(m_verificationRecord, std::optional<ProcessedRecord>(), Aspect::Verification);
}

void AppModel::stopVerification()
{
    assign(m_verificationStartedAt, std::optional<QDateTime>(), Aspect::Verification);
    assign(m_verificationRecord, std::optional<ProcessedRecord>(), Aspect::Verification);
}

void AppModel::handleNewBooking(const Booking &booking, AccountRuntime &runtime)
{
    runtime.reloadBookings();
    QString title = m_runtimes.size() >= 2 ? QStringLiteral("【") + runtime.account().name + QStringLiteral("】")
                                           : QString();
    title += QStringLiteral("新預約：") + booking.displayDate();
    const QString summary = booking.shortSummary();
    notify(title, summary.isEmpty() ? runtime.customerName(booking.userId) : summary);
    if (runtime.settings().booking.addToCalendar)
        addToCalendar(booking, &runtime);
}

void AppModel::handleNewQuote(const QuoteRequest &request, AccountRuntime &runtime)
{
    runtime.reloadQuotes();
    QString title = m_runtimes.size() >= 2 ? QStringLiteral("【") + runtime.account().name + QStringLiteral("】")
                                           : QString();
    title += QStringLiteral("新詢價單：") + runtime.customerName(request.userId);
    const QString summary = request.summary();
    notify(title, summary.isEmpty() ? QStringLiteral("顧客送出了一張詢價單") : Text::prefixGraphemes(summary, 120));
}

} // namespace OstrelApp
