#pragma once

// A TLS server whose handshakes run on a few threads of their own, as a real
// host's many cores would serve them, so that a client that opens a burst of
// connections is not measured against one thread making every server
// handshake behind the others. Encrypted connections come out on the server's
// thread through `nextPendingConnection` (after `pendingConnectionAvailable`),
// as QSslServer's do.

#include "TlsHandshakeThreads.h"

#include <QSslConfiguration>
#include <QTcpServer>

class ParallelTlsServer final : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int handshakeThreads = 4;

    explicit ParallelTlsServer(QSslConfiguration configuration, QObject *parent = nullptr);
    ~ParallelTlsServer() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration m_configuration;
    TestSupport::TlsHandshakeThreads m_handshakes;
};
