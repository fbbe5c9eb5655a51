#include "HttpStandIn.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>

#include <memory>

namespace TestSupport {

namespace {

// Self-signed, for the address 127.0.0.1 only, valid for a century.
constexpr char loopbackCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUCUzwJv/SYwWtiASddeROQt1EIyowCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxOTEwMTUxN1oYDzIxMjYxMTI1
MTAxNTE3WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAATzf+qKPhCOBG2cpWi65biKsJDxBXZ8wpjQC+ucc0MgV4N0DF01gFfm
jjNepZt9pZueMWa1UEgkm3/CnCDzteYPo2QwYjAdBgNVHQ4EFgQUFPzFUdYmvqDg
FK4YVgrl78nbUJcwHwYDVR0jBBgwFoAUFPzFUdYmvqDgFK4YVgrl78nbUJcwDwYD
VR0RBAgwBocEfwAAATAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUC
IQD1Mdn15WJIe191pSJfrYO5w1u5ilvGEO1lNE1YamVgbAIgP10OwjyleZnCV2nu
+XNC5Hc8R1UruExguYXicjb4PMc=
-----END CERTIFICATE-----
)";
constexpr char loopbackKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgviSQ4rSOUuZJRBpb
MWJvUAq+YMtNrHPBWDnfzVfqbWqhRANCAATzf+qKPhCOBG2cpWi65biKsJDxBXZ8
wpjQC+ucc0MgV4N0DF01gFfmjjNepZt9pZueMWa1UEgkm3/CnCDzteYP
-----END PRIVATE KEY-----
)";

QSslCertificate certificate()
{
    return QSslCertificate(QByteArray(loopbackCertificate), QSsl::Pem);
}

} // namespace

HttpStandIn::HttpStandIn(Script script, QObject *parent) : QObject(parent), m_script(std::move(script))
{
    if (!m_script)
        m_script = always(200);
    m_server = std::make_unique<QTcpServer>();
    listen(0);
}

HttpStandIn::~HttpStandIn() = default;

void HttpStandIn::listen(quint16 port)
{
    // Connections come out once they are ready: at once for plain TCP, after the
    // handshake for TLS.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpStandIn::accept);
    m_server->listen(QHostAddress::LocalHost, port);
}

bool HttpStandIn::useTls()
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(loopbackServerConfiguration());
    m_server = std::move(server);
    m_tls = true;
    listen(0);
    return m_server->isListening();
}

QSslConfiguration HttpStandIn::loopbackServerConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate());
    configuration.setPrivateKey(QSslKey(QByteArray(loopbackKey), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

void HttpStandIn::trustLoopbackCertificate()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(certificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

bool HttpStandIn::listenOn(quint16 port)
{
    m_server->close();
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpStandIn::port() const
{
    return m_server->serverPort();
}

QUrl HttpStandIn::url(const QString &path) const
{
    const QString scheme = m_tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path));
}

void HttpStandIn::resumePaused()
{
    const auto paused = std::exchange(m_paused, {});
    for (auto it = paused.begin(); it != paused.end(); ++it) {
        it.key()->write(it.value());
        it.key()->disconnectFromHost();
    }
}

void HttpStandIn::setScript(Script script)
{
    m_script = std::move(script);
}

void HttpStandIn::releaseHeld(const Reply &reply)
{
    const auto held = std::exchange(m_held, {});
    for (QTcpSocket *socket : held)
        answer(socket, reply);
}

HttpStandIn::Script HttpStandIn::always(int status, QByteArray body)
{
    return [status, body](const Received &) { return Reply{status, body, {}, false, false}; };
}

HttpStandIn::Script HttpStandIn::sequence(QList<int> statuses)
{
    auto next = std::make_shared<qsizetype>(0);
    return [statuses, next](const Received &) {
        const int status = statuses.value(qMin(*next, statuses.size() - 1), 200);
        ++*next;
        return Reply{status, {}, {}, false, false};
    };
}

void HttpStandIn::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_held.removeOne(socket);
            m_paused.remove(socket);
            socket->deleteLater();
        });
        // A TLS connection may hold the request already.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void HttpStandIn::read(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Received request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    m_received.append(request);
    const Reply reply = m_script(request);
    if (reply.hold) {
        m_held.append(socket);
        return;
    }
    if (reply.drop) {
        socket->abort();
        return;
    }
    answer(socket, reply);
}

void HttpStandIn::answer(QTcpSocket *socket, const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stand-in\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (!reply.noLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.pauseAfter) {
        socket->write(out + reply.body.left(*reply.pauseAfter));
        m_paused.insert(socket, reply.body.mid(*reply.pauseAfter));
        return;
    }
    socket->write(out + (reply.cutAfter ? reply.body.left(*reply.cutAfter) : reply.body));
    socket->disconnectFromHost();
}

} // namespace TestSupport
