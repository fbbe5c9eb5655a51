#pragma once

// One account's message processor on a worker thread of its own, so that neither
// a busy window nor another account's work delays the account's replies. The
// processor gets a LINE client of its own, on a second thread, asking the same
// token provider; it reaches the GUI-thread services (the shared AI engine, the
// callbacks' receivers) by moving its coroutines there and back.
//
// The processor and its client are built on their threads, as they are destroyed
// there: a processor without a journal of the account opens one of its own in
// memory, and that never runs on the GUI thread.
//
// Retiring a host stops the processor (no event waiting in its queue is handled
// any more), lets the events in hand and the outside calls under way finish,
// then destroys the processor and its client on their threads and ends them.
//
// A host whose processor is never started (no intake, no route) answers outside
// calls only: the knowledge tester's answer when the account has no running
// processor.

#include "core/line/LineClient.h"
#include "core/processor/MessageProcessor.h"
#include "app/model/WebhookRoutes.h"
#include "core/util/ThreadHop.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

namespace OstrelApp {

class ProcessorHost final
{
    Q_DISABLE_COPY_MOVE(ProcessorHost)

public:
    // `deps.line` is replaced by the host's own client.
    ProcessorHost(Ostrel::MessageProcessor::Dependencies deps, Ostrel::LineClient::TokenProvider tokenProvider,
                  Ostrel::LineEndpoints endpoints);
    // Stops the processor and ends its thread without waiting for the event in
    // hand, which stays in the journal (a retire() that was not awaited). An
    // outside call under way never returns to its caller (only at quit).
    ~ProcessorHost();

    Ostrel::MessageProcessor *processor() const { return m_processor; }

    // Runs `call(processor)` (a coroutine) on the processor's thread and awaits
    // it: how a booking reminder or the knowledge tester reaches the processor
    // from outside its queue. The host keeps the processor while such a call
    // runs: retire() waits for it as for the event in hand. Nothing (and no
    // call) once the host has begun to retire. Called on the GUI thread; the
    // host itself may go while the call runs.
    template<class Call>
    using CallResult = typename std::invoke_result_t<Call &, Ostrel::MessageProcessor &>::value_type;
    template<class Call>
    QCoro::Task<std::optional<CallResult<Call>>> call(Call call);

    // Blocks its caller (the GUI thread, as the model ends without a quit) until
    // every outside call under way has done its part on the processor's thread,
    // at most `patience`; true when none is left there. What is left of such a
    // call only goes back to its caller's thread, without the host.
    bool waitForCallsOnThread(std::chrono::milliseconds patience) const;

    // The route table's intake: writes a decoded body to the processor's journal
    // from any thread and tells whether it was taken. A copy called after the
    // host has retired takes nothing.
    WebhookRoutes::Intake intake() const;
    // The same without holding up the caller (MessageProcessor::enqueueThen); a
    // copy called after the host has retired is told false at once.
    WebhookRoutes::AsyncIntake intakeThen() const;

    // Stops the processor and, once the events in hand are done (or `patience` has
    // passed, after which the rest happens in the background), destroys it and
    // ends its thread. True when everything ended within the patience. What the
    // processor uses of its account is shared with it, so the account may go
    // while it finishes.
    static QCoro::Task<bool> retire(std::unique_ptr<ProcessorHost> host,
                                    std::chrono::milliseconds patience = std::chrono::seconds(5));

    // Whether retire() left hosts finishing in the background.
    static bool anyRetiring();
    // Waits until every host that retire() left finishing in the background is
    // done, at most `patience`; true when none is left. At quit, once the model
    // calls the processors still wait for have ended (their events then end at
    // once, sending nothing, and stay in the journals).
    static QCoro::Task<bool> finishRetiring(std::chrono::milliseconds patience);

    // Ends, at once, the hosts that retire() left finishing in the background
    // (at quit, before the services their processors use go away). A processor
    // still inside an event is destroyed with its thread; the event stays in
    // its journal for the next start. The last resort: what that processor was
    // waiting for never returns to it.
    static void endRetiring();

private:
    struct Inlet
    {
        // Shared by concurrent intakes (each waiting one for its commit),
        // exclusive for closing.
        QReadWriteLock lock;
        Ostrel::MessageProcessor *processor = nullptr;
    };

    // The outside calls: counted while they run, refused once closed.
    struct Calls
    {
        std::atomic<int> running = 0;
        std::atomic<bool> closed = false;
        // Those not yet done on the processor's thread: counted before the
        // hop there, told done at the end of their work there.
        QMutex lock;
        QWaitCondition done;
        int onThread = 0;
    };
    // One call's part on the processor's thread, counted from the caller's
    // thread until it ends there.
    class OnThread
    {
    public:
        explicit OnThread(std::shared_ptr<Calls> calls)
            : m_calls(std::move(calls))
        {
            const QMutexLocker locker(&m_calls->lock);
            ++m_calls->onThread;
        }
        ~OnThread()
        {
            const QMutexLocker locker(&m_calls->lock);
            if (--m_calls->onThread == 0)
                m_calls->done.wakeAll();
        }
        Q_DISABLE_COPY_MOVE(OnThread)

    private:
        std::shared_ptr<Calls> m_calls;
    };
    class CallCount
    {
    public:
        explicit CallCount(std::shared_ptr<Calls> calls)
            : m_calls(std::move(calls))
        {
            ++m_calls->running;
        }
        ~CallCount() { --m_calls->running; }
        Q_DISABLE_COPY_MOVE(CallCount)

    private:
        std::shared_ptr<Calls> m_calls;
    };

    void finish();
    void closeInlet();
    // The event in hand or an outside call: the processor must stay.
    bool inUse() const;

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QThread> m_lineThread; // the LINE client's
    // One on each thread, for building the processor and the client there;
    // destroyed once their threads have ended.
    std::unique_ptr<QObject> m_anchor;
    std::unique_ptr<QObject> m_lineAnchor;
    QPointer<Ostrel::MessageProcessor> m_processor;
    QPointer<Ostrel::LineClient> m_line;
    std::shared_ptr<Inlet> m_inlet = std::make_shared<Inlet>();
    std::shared_ptr<Calls> m_calls = std::make_shared<Calls>();
};

template<class Call>
QCoro::Task<std::optional<ProcessorHost::CallResult<Call>>> ProcessorHost::call(Call call)
{
    using Result = CallResult<Call>;
    // Everything the call needs is taken before its first suspension: the host
    // may be destroyed meanwhile, the count and the processor stay.
    const QPointer<Ostrel::MessageProcessor> processor = m_processor;
    if (m_calls->closed || !processor)
        co_return std::nullopt;
    const CallCount counted(m_calls);
    QThread *const target = processor->thread();
    auto onThread = std::make_shared<OnThread>(m_calls);
    auto onTarget = [processor, call = std::move(call), onThread = std::move(onThread)]() mutable -> QCoro::Task<Result> {
        // Told done as this part ends here, whichever way.
        const std::shared_ptr<OnThread> here = std::exchange(onThread, nullptr);
        if (!processor) // destroyed with its thread at quit, before the call began
            co_return Result{};
        co_return co_await call(*processor);
    };
    Result result = co_await Ostrel::ThreadHop::call(QThread::currentThread(), target, std::move(onTarget));
    co_return std::optional<Result>(std::move(result));
}

} // namespace OstrelApp
