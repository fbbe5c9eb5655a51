#pragma once

// One account's message processor on a worker thread of its own, so that neither
// a busy window nor another account's work delays the account's replies. The
// processor gets a LINE client of its own on that thread, asking the same token
// provider; it reaches the GUI-thread services (the shared AI engine, the
// callbacks' receivers) by moving its coroutines there and back.
//
// Retiring a host stops the processor (no event waiting in its queue is handled
// any more), lets the event in hand finish, then destroys the processor and its
// client on their thread and ends the thread.

#include "core/line/LineClient.h"
#include "core/processor/MessageProcessor.h"
#include "app/model/WebhookRoutes.h"

#include <QReadWriteLock>
#include <QPointer>
#include <QThread>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace OstrelApp {

class ProcessorHost final
{
    Q_DISABLE_COPY_MOVE(ProcessorHost)

public:
    // `deps.line` is replaced by the host's own client.
    ProcessorHost(Ostrel::MessageProcessor::Dependencies deps, Ostrel::LineClient::TokenProvider tokenProvider,
                  Ostrel::LineEndpoints endpoints);
    // Stops the processor and ends its thread without waiting for the event in
    // hand, which stays in the journal (a retire() that was not awaited).
    ~ProcessorHost();

    Ostrel::MessageProcessor *processor() const { return m_processor; }

    // The route table's intake: writes a decoded body to the processor's journal
    // from any thread and tells whether it was taken. A copy called after the
    // host has retired takes nothing.
    WebhookRoutes::Intake intake() const;

    // Stops the processor and, once the event in hand is done (or `patience` has
    // passed, after which the rest happens in the background), destroys it and
    // ends its thread. True when everything ended within the patience. What the
    // processor uses of its account is shared with it, so the account may go
    // while it finishes.
    static QCoro::Task<bool> retire(std::unique_ptr<ProcessorHost> host,
                                    std::chrono::milliseconds patience = std::chrono::seconds(5));

    // Ends, at once, the hosts that retire() left finishing in the background
    // (at quit, before the services their processors use go away). A processor
    // still inside an event is destroyed with its thread; the event stays in
    // its journal for the next start.
    static void endRetiring();

private:
    struct Inlet
    {
        // Shared by concurrent intakes (each waits for its commit), exclusive
        // for closing.
        QReadWriteLock lock;
        Ostrel::MessageProcessor *processor = nullptr;
    };

    void finish();
    void closeInlet();

    std::unique_ptr<QThread> m_thread;
    QPointer<Ostrel::MessageProcessor> m_processor;
    QPointer<Ostrel::LineClient> m_line;
    std::shared_ptr<Inlet> m_inlet = std::make_shared<Inlet>();
};

} // namespace OstrelApp
