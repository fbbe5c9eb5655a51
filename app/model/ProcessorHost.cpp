#include "app/model/ProcessorHost.h"

#include "core/util/EpollEventDispatcher.h"
#include "core/util/Waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <list>

#include <QCoro/QCoroTimer>

namespace OstrelApp {

using namespace Ostrel;

namespace {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

constexpr std::chrono::milliseconds pollInterval{20};

} // namespace

ProcessorHost::ProcessorHost(MessageProcessor::Dependencies deps, LineClient::TokenProvider tokenProvider,
                             LineEndpoints endpoints)
    : m_thread(std::make_unique<QThread>()), m_lineThread(std::make_unique<QThread>()),
      m_anchor(std::make_unique<QObject>()), m_lineAnchor(std::make_unique<QObject>())
{
    m_thread->setObjectName(QStringLiteral("processor ") + deps.accountName);
    m_lineThread->setObjectName(QStringLiteral("LINE ") + deps.accountName);
    // Both threads wake for nearly every event of the account (the journal's
    // reads, the processor's hops to the client and back, the replies' network
    // traffic): on epoll one eventfd write tells a burst of posted events,
    // where Qt's GLib loop writes its eventfd for each of them.
    // Nothing on these threads uses GLib's own context (the keyring runs on a
    // thread of its own, D-Bus on Qt's).
    m_thread->setEventDispatcher(new EpollEventDispatcher);
    m_lineThread->setEventDispatcher(new EpollEventDispatcher);
    m_anchor->moveToThread(m_thread.get());
    m_lineAnchor->moveToThread(m_lineThread.get());
    m_lineThread->start();
    m_thread->start();
    // The client's requests and answers (building them, Qt's bookkeeping of
    // each) cost about as much as the rest of an answered event: on a thread
    // of their own they leave the processor's thread to the customers' events.
    // Each is built on its thread: the client sets up its TLS there, the
    // processor its journal (one in memory when the account gives none).
    LineClient *line = nullptr;
    QMetaObject::invokeMethod(
        m_lineAnchor.get(),
        [&line, &tokenProvider, &endpoints, log = deps.log] {
            line = new LineClient(std::move(tokenProvider), std::move(endpoints), log);
        },
        Qt::BlockingQueuedConnection);
    deps.line = line;
    MessageProcessor *processor = nullptr;
    QMetaObject::invokeMethod(
        m_anchor.get(), [&processor, &deps] { processor = new MessageProcessor(std::move(deps)); },
        Qt::BlockingQueuedConnection);
    m_line = line;
    m_processor = processor;
    m_inlet->processor = processor;
}

bool ProcessorHost::waitForCallsOnThread(std::chrono::milliseconds patience) const
{
    QDeadlineTimer deadline(patience);
    QMutexLocker locker(&m_calls->lock);
    while (m_calls->onThread > 0) {
        if (!m_calls->done.wait(&m_calls->lock, deadline))
            return m_calls->onThread == 0;
    }
    return true;
}

WebhookRoutes::Intake ProcessorHost::intake() const
{
    return [inlet = m_inlet](const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward) {
        QReadLocker locker(&inlet->lock);
        return inlet->processor && inlet->processor->enqueue(body, std::move(forward));
    };
}

WebhookRoutes::AsyncIntake ProcessorHost::intakeThen() const
{
    return [inlet = m_inlet](const LineWebhookBody &body, std::shared_ptr<const ForwardReceipt> forward,
                             WebhookTarget::IntakeDone done) {
        // Held only while the write is handed over: its answer finds its way
        // to `done` even when the processor goes meanwhile.
        QReadLocker locker(&inlet->lock);
        if (!inlet->processor) {
            locker.unlock();
            done(false);
            return;
        }
        inlet->processor->enqueueThen(body, std::move(forward), std::move(done));
    };
}

void ProcessorHost::closeInlet()
{
    QWriteLocker locker(&m_inlet->lock);
    m_inlet->processor = nullptr;
}

bool ProcessorHost::inUse() const
{
    return (m_processor && m_processor->isProcessing()) || m_calls->running > 0;
}

ProcessorHost::~ProcessorHost()
{
    m_calls->closed = true;
    if (!m_thread)
        return;
    // Never waits for the event in hand: it may need this very thread (the GUI
    // thread) to go on. Nothing is lost: it stays in the journal.
    if (m_processor)
        m_processor->stop();
    finish();
}

void ProcessorHost::finish()
{
    closeInlet();
    // Each object is deleted on its thread as the thread ends: the processor
    // first, so that a call of it still out on the client's thread finds its
    // home gone and is abandoned there, never resumed.
    if (m_processor)
        m_processor->deleteLater();
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    if (m_line)
        m_line->deleteLater();
    m_lineThread->quit();
    m_lineThread->wait();
    m_lineThread.reset();
    // Their threads have ended: the anchors can go from here.
    m_anchor.reset();
    m_lineAnchor.reset();
}

namespace {

// The hosts whose processor was still inside an event when its patience ran out.
struct Retiring
{
    std::unique_ptr<ProcessorHost> host;
    // The pauses of the host's background look, ended when the entry is taken
    // (finished elsewhere, or ended at quit): the look then returns at once
    // instead of waiting on after its host, perhaps after the event loop.
    std::unique_ptr<Waits> looks = std::make_unique<Waits>();
};

std::list<Retiring> &retiringHosts()
{
    static std::list<Retiring> hosts;
    return hosts;
}

} // namespace

bool ProcessorHost::anyRetiring()
{
    return !retiringHosts().empty();
}

QCoro::Task<bool> ProcessorHost::finishRetiring(std::chrono::milliseconds patience)
{
    std::chrono::milliseconds waited{0};
    for (;;) {
        // Those done go now rather than at their own next look.
        auto &hosts = retiringHosts();
        for (auto it = hosts.begin(); it != hosts.end();) {
            if (it->host->inUse()) {
                ++it;
                continue;
            }
            Retiring done = std::move(*it);
            it = hosts.erase(it);
            done.host->finish();
        }
        if (hosts.empty())
            co_return true;
        if (waited >= patience)
            co_return false;
        co_await sleepFor(pollInterval);
        waited += pollInterval;
    }
}

void ProcessorHost::endRetiring()
{
    auto hosts = std::move(retiringHosts());
    retiringHosts().clear();
    for (Retiring &retiring : hosts)
        retiring.host.reset();
}

QCoro::Task<bool> ProcessorHost::retire(std::unique_ptr<ProcessorHost> host, std::chrono::milliseconds patience)
{
    if (!host)
        co_return true;
    host->m_calls->closed = true;
    if (host->m_processor)
        host->m_processor->stop();
    std::chrono::milliseconds waited{0};
    // A customer's media file still coming in gets the same patience; one that
    // takes longer is cut off with a note in its message.
    const auto busy = [&host] {
        return host->inUse() || (host->m_processor && host->m_processor->isDownloading());
    };
    while (busy() && waited < patience) {
        co_await sleepFor(pollInterval);
        waited += pollInterval;
    }
    if (host->inUse()) {
        // Still inside one event or an outside call (a slow model answer): finish
        // in the background, unless the application ends first (endRetiring).
        auto &hosts = retiringHosts();
        hosts.push_back(Retiring{std::move(host)});
        Retiring &entry = hosts.back();
        [](ProcessorHost *late, Waits *looks) -> QCoro::Task<> {
            for (;;) {
                auto pause = looks->sleep(pollInterval * 10);
                if (!co_await pause)
                    co_return; // taken by finishRetiring or endRetiring
                if (late->inUse())
                    continue;
                // Still listed: taking it out would have ended the pause.
                auto &list = retiringHosts();
                const auto it = std::find_if(list.begin(), list.end(),
                                             [late](const Retiring &r) { return r.host.get() == late; });
                Retiring done = std::move(*it);
                list.erase(it);
                done.host->finish();
                co_return;
            }
        }(entry.host.get(), entry.looks.get());
        co_return false;
    }
    host->finish();
    co_return true;
}

} // namespace OstrelApp
