#pragma once

// Threads on which TLS sockets make their handshakes, away from the thread that
// then uses them.
//
// A handshake through Qt's TLS backend costs a millisecond or two of CPU (most of
// it decoding and copying the peer's certificates), and its steps wait on the
// peer in between. When a burst opens a couple of dozen connections at once on
// one thread, their handshakes advance a step at a time behind each other and
// the last is done only after all the others' CPU: tens of milliseconds before
// its first request can leave, while the thread answers nothing else. Here each
// socket makes its handshake on one of a few threads of its own and comes back
// to the caller's thread once it is encrypted (or has failed), where it is used
// as any other socket; only the handshake changes threads, never an exchange.
// The stand-in's TLS server makes its handshakes here (ParallelTlsServer), as a
// real host's many cores would.
//
// Confined to the thread that first starts a handshake (the owner): `start`,
// `cancel` and the destructor are called there, and every receiver lives there.

#include <QAbstractSocket>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSslSocket;
class QThread;

namespace TestSupport {

class TlsHandshakeThreads final
{
    Q_DISABLE_COPY_MOVE(TlsHandshakeThreads)

public:
    // A socket away for its handshake.
    struct Handoff;

    // What comes back from a handshake: the encrypted socket (unparented, now
    // the receiver's), or none and why.
    struct Outcome
    {
        QSslSocket *socket = nullptr;
        QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
        QString errorString;
    };

    // The threads are started on the first `start`, at most `count` of them,
    // named `name`.
    TlsHandshakeThreads(int count, QString name);
    // Sockets still away are closed and deleted on their threads; no `done`
    // runs after it. Then the threads end.
    ~TlsHandshakeThreads();

    // Moves `socket` (unparented, on the owner's thread, not yet connected) to
    // one of the threads and runs `begin` with it there, which starts the
    // handshake (`connectToHostEncrypted`, or a descriptor and
    // `startServerEncryption`), or returns false when it could not (the socket
    // has failed then). Once the socket is encrypted it comes back to
    // the owner's thread and `done` is called there with it, from the event
    // loop. A socket that fails or closes before is deleted on its thread, and
    // `done` gets its error instead. If `receiver` is gone by then, or the
    // handoff was cancelled, `done` never runs (and a socket is deleted).
    std::shared_ptr<Handoff> start(QSslSocket *socket, std::function<bool(QSslSocket &)> begin, QObject *receiver,
                                   std::function<void(Outcome)> done);

    // The socket of `handoff` is closed and deleted instead of handed back;
    // `done` never runs. Nothing when it is back already.
    static void cancel(const std::shared_ptr<Handoff> &handoff);

    // The threads started so far.
    int threadCount() const { return int(m_threads.size()); }

private:
    QThread *nextThread();

    int m_count;
    QString m_name;
    // On the owner's thread (made with the first handshake): what the sockets
    // come back through.
    std::unique_ptr<QObject> m_home;
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::vector<QObject *> m_contexts; // one on each thread
    size_t m_next = 0;
    std::vector<std::weak_ptr<Handoff>> m_away;
};

} // namespace TestSupport
