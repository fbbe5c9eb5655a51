#include "TlsHandshakeThreads.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QThread>

#include <algorithm>
#include <utility>

namespace TestSupport {

struct TlsHandshakeThreads::Handoff
{
    QMutex lock;
    // While the socket is on its handshake thread; the only pointer to it then.
    QSslSocket *socket = nullptr;
    // The socket has left its handshake thread: on its way back, back, or deleted.
    bool settled = false;
    bool cancelled = false;
    // What the socket said on its handshake thread: only a socket that became
    // encrypted and failed in nothing comes back.
    bool encrypted = false;
    bool failed = false;
    // The handshake's own connections to the socket (on its thread).
    std::vector<QMetaObject::Connection> connections;
};

namespace {

// Owns a socket on its way back to the owner's thread: one whose call never
// runs (the owner went first) is deleted with the call, which the owner's end
// drops on its own thread once the handshake threads have answered.
struct Returning
{
    Q_DISABLE_COPY_MOVE(Returning)

    explicit Returning(QSslSocket *returning = nullptr) : socket(returning) {}

    QSslSocket *socket;

    QSslSocket *take() { return std::exchange(socket, nullptr); }

    ~Returning()
    {
        if (socket) {
            socket->abort();
            delete socket;
        }
    }
};

// On the handshake thread, under the handoff's lock: the socket leaves the
// handshake's hands.
void settle(TlsHandshakeThreads::Handoff &handoff);

// From the handshake thread: `done` is called on the owner's thread with
// `socket` (moved there already), or with the failure when there is none,
// unless cancelled or the receiver is gone by then.
void handBack(QObject *homeContext, const std::shared_ptr<TlsHandshakeThreads::Handoff> &handoff,
              const QPointer<QObject> &guard, const std::function<void(TlsHandshakeThreads::Outcome)> &done,
              QSslSocket *socket, TlsHandshakeThreads::Outcome outcome)
{
    QMetaObject::invokeMethod(
        homeContext,
        [handoff, returning = std::make_shared<Returning>(socket), guard, done, outcome = std::move(outcome)]() mutable {
            bool cancelled = false;
            {
                QMutexLocker locker(&handoff->lock);
                cancelled = handoff->cancelled;
            }
            QSslSocket *socket = returning->take();
            if (cancelled || !guard) {
                // Here, on the socket's thread: the call itself may be
                // destroyed on the handshake thread once it has run.
                if (socket) {
                    socket->abort();
                    delete socket;
                }
                return;
            }
            outcome.socket = socket;
            done(std::move(outcome));
        },
        Qt::QueuedConnection);
}

} // namespace

TlsHandshakeThreads::TlsHandshakeThreads(int count, QString name)
    : m_count(std::max(1, count)), m_name(std::move(name))
{
}

TlsHandshakeThreads::~TlsHandshakeThreads()
{
    for (const std::weak_ptr<Handoff> &away : m_away) {
        if (const std::shared_ptr<Handoff> handoff = away.lock())
            cancel(handoff);
    }
    // What each thread was asked before (the cancellations among it) is done
    // once it has answered this.
    for (size_t i = 0; i < m_threads.size(); ++i)
        QMetaObject::invokeMethod(m_contexts[i], [] {}, Qt::BlockingQueuedConnection);
    // Sockets on their way back are deleted with the calls that carried them.
    m_home.reset();
    for (size_t i = 0; i < m_threads.size(); ++i) {
        // Deleted, as the sockets cancelled, as the thread finishes.
        m_contexts[i]->deleteLater();
        m_threads[i]->quit();
    }
    for (const auto &thread : m_threads)
        thread->wait();
}

QThread *TlsHandshakeThreads::nextThread()
{
    if (int(m_threads.size()) < m_count) {
        auto thread = std::make_unique<QThread>();
        thread->setObjectName(m_name);
        thread->start();
        auto *context = new QObject;
        context->moveToThread(thread.get());
        m_contexts.push_back(context);
        m_threads.push_back(std::move(thread));
        return m_threads.back().get();
    }
    QThread *thread = m_threads[m_next % m_threads.size()].get();
    ++m_next;
    return thread;
}

std::shared_ptr<TlsHandshakeThreads::Handoff> TlsHandshakeThreads::start(QSslSocket *socket,
                                                                         std::function<bool(QSslSocket &)> begin,
                                                                         QObject *receiver,
                                                                         std::function<void(Outcome)> done)
{
    Q_ASSERT(socket && !socket->parent() && socket->thread() == QThread::currentThread());
    Q_ASSERT(receiver && receiver->thread() == QThread::currentThread());
    if (!m_home)
        m_home = std::make_unique<QObject>();
    Q_ASSERT(m_home->thread() == QThread::currentThread());
    m_away.erase(std::remove_if(m_away.begin(), m_away.end(), [](const auto &away) { return away.expired(); }),
                 m_away.end());

    auto handoff = std::make_shared<Handoff>();
    handoff->socket = socket;
    m_away.push_back(handoff);
    QThread *home = QThread::currentThread();
    QObject *homeContext = m_home.get();
    const QPointer<QObject> guard(receiver);

    // On the handshake thread, once the socket's own signal has returned: the
    // socket goes back to the owner's thread, or is deleted if cancelled.
    auto giveBack = [handoff, socket, home, homeContext, guard, done = std::move(done)] {
        QMutexLocker locker(&handoff->lock);
        if (handoff->settled)
            return;
        settle(*handoff);
        const bool cancelled = handoff->cancelled;
        const bool encrypted = handoff->encrypted && !handoff->failed
            && socket->state() == QAbstractSocket::ConnectedState;
        if (cancelled || !encrypted) {
            locker.unlock();
            // A failed socket stays here: only a quiet, encrypted one moves.
            Outcome failed{nullptr, socket->error(), socket->errorString()};
            socket->abort();
            socket->deleteLater();
            if (!cancelled)
                handBack(homeContext, handoff, guard, done, nullptr, std::move(failed));
            return;
        }
        socket->moveToThread(home);
        locker.unlock();
        handBack(homeContext, handoff, guard, done, socket, Outcome{});
    };

    socket->moveToThread(nextThread());
    QMetaObject::invokeMethod(
        socket,
        // Runs before anything `cancel` posts to the socket, so nothing has
        // settled it yet.
        [handoff, socket, begin = std::move(begin), giveBack = std::move(giveBack)] {
            // Handed back from the event loop: the socket's signal is still on
            // its way out when these run.
            const auto later = [socket, giveBack] { QMetaObject::invokeMethod(socket, giveBack, Qt::QueuedConnection); };
            Handoff *h = handoff.get();
            handoff->connections = {
                QObject::connect(socket, &QSslSocket::encrypted, socket,
                                 [h, later] {
                                     h->encrypted = true;
                                     later();
                                 }),
                QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                                 [h, later] {
                                     h->failed = true;
                                     later();
                                 }),
                QObject::connect(socket, &QAbstractSocket::disconnected, socket, later),
            };
            if (!begin(*socket)) {
                handoff->failed = true;
                later();
            }
        },
        Qt::QueuedConnection);
    return handoff;
}

void TlsHandshakeThreads::cancel(const std::shared_ptr<Handoff> &handoff)
{
    if (!handoff)
        return;
    QMutexLocker locker(&handoff->lock);
    handoff->cancelled = true;
    if (handoff->settled)
        return;
    // Alive until settled, and only settled under the lock held here.
    QSslSocket *socket = handoff->socket;
    QMetaObject::invokeMethod(
        socket,
        [handoff, socket] {
            {
                QMutexLocker locker(&handoff->lock);
                if (handoff->settled)
                    return;
                settle(*handoff);
            }
            socket->abort();
            socket->deleteLater();
        },
        Qt::QueuedConnection);
}

namespace {

void settle(TlsHandshakeThreads::Handoff &handoff)
{
    handoff.settled = true;
    handoff.socket = nullptr;
    for (const QMetaObject::Connection &connection : handoff.connections)
        QObject::disconnect(connection);
    handoff.connections.clear();
}

} // namespace

} // namespace TestSupport
