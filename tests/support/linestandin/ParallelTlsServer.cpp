/*
 * Wraps an accepted descriptor in a fresh socket on a handshake thread and queues the socket as a
 * pending connection once it has come back encrypted to the server's own thread.
 */
#include "ParallelTlsServer.h"

#include <QSslSocket>

#include <unistd.h>

ParallelTlsServer::ParallelTlsServer(QSslConfiguration configuration, QObject *parent)
    : QTcpServer(parent)
    , m_configuration(std::move(configuration))
    , m_handshakes(handshakeThreads, QStringLiteral("standin-tls"))
{
}

ParallelTlsServer::~ParallelTlsServer() = default;

void ParallelTlsServer::incomingConnection(qintptr descriptor)
{
    // The lambda runs on a handshake thread, so it carries its own copy of the configuration
    // instead of reading the member.
    m_handshakes.start(
        new QSslSocket,
        [descriptor, configuration = m_configuration](QSslSocket &socket) {
            // A socket that refused the descriptor does not own it, so it is closed here or it
            // would leak.
            if (!socket.setSocketDescriptor(descriptor)) {
                ::close(int(descriptor));
                return false;
            }
            socket.setSslConfiguration(configuration);
            socket.startServerEncryption();
            return true;
        },
        this,
        [this](TestSupport::TlsHandshakeThreads::Outcome outcome) {
            if (!outcome.socket)
                return;
            if (!isListening()) {
                // Closed while the handshake was away: no one takes it now.
                delete outcome.socket;
                return;
            }
            outcome.socket->setParent(this);
            addPendingConnection(outcome.socket);
        });
}
