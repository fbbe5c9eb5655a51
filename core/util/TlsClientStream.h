#pragma once

// The client side of TLS over memory: the caller owns the socket and passes the
// bytes that arrive in and the bytes to send out; OpenSSL does the rest.
//
// Qt's TLS sockets make a new OpenSSL context for every connection and copy and
// decode the peer's certificates again once encrypted: about 2 ms of CPU per
// handshake here, against about 1 ms for the same handshake on one shared
// context. A burst that opens a couple of dozen connections at once pays that
// for each of them, on the same cores that answer the customers. Here every
// connection to a host shares one context, and the handshake's steps run
// wherever the caller puts them (on a worker thread) while the socket stays
// on its own thread.
//
// What a connection is held to: TLS 1.2 or later, the peer's certificate chain
// verified against the system's authorities (its certificate folder, or the one
// SSL_CERT_DIR names) and those of the process's default Qt TLS configuration
// (where tests add theirs), and the host name (or IP address) of the URL
// matched against the certificate, wildcards only as a whole label. No
// compression, no renegotiation.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <memory>

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;
using BIO = struct bio_st;

namespace Ostrel {

// What the connections to one host share. Immutable once made; may be used
// from any thread.
class TlsClientContext final
{
public:
    // The trusted authorities are read from the default configuration now:
    // a change to it later applies to contexts made after it.
    // `protocols`: what ALPN offers, in order of preference.
    static std::shared_ptr<const TlsClientContext> make(const QByteArrayList &protocols);
    ~TlsClientContext();

    TlsClientContext(const TlsClientContext &) = delete;
    TlsClientContext &operator=(const TlsClientContext &) = delete;

    // Null when no context could be made; then error() says why.
    SSL_CTX *handle() const { return m_ctx; }
    const QString &error() const { return m_error; }

private:
    TlsClientContext() = default;
    SSL_CTX *m_ctx = nullptr;
    QString m_error;
};

// One connection's TLS. Not thread-safe: one call at a time, on any thread.
class TlsClientStream final
{
public:
    // `host`: the URL's host, a name or an IP address literal.
    TlsClientStream(std::shared_ptr<const TlsClientContext> context, const QString &host);
    ~TlsClientStream();

    TlsClientStream(const TlsClientStream &) = delete;
    TlsClientStream &operator=(const TlsClientStream &) = delete;

    enum class Progress { Again, Done, Failed };

    // Takes what arrived from the peer (nothing for the first step), advances
    // the handshake and appends what is to be sent to `out` (on a failure,
    // the alert that tells the peer why). Again: send `out` and call again with
    // the peer's next bytes. Bytes after the handshake's stay for decrypt().
    Progress handshake(QByteArrayView received, QByteArray &out);

    // After the handshake. False on a failure (errorString()).
    bool encrypt(QByteArrayView plain, QByteArray &out);

    // Takes what arrived, appends the application data to `plain` and what
    // must be sent back (rarely anything) to `out`. `closed`: the peer ended
    // the session. False on a failure (errorString()).
    bool decrypt(QByteArrayView received, QByteArray &plain, QByteArray &out, bool &closed);

    // Tells the peer the session ends (the alert to send goes to `out`).
    void shutdown(QByteArray &out);

    // Why the last step failed.
    const QString &errorString() const { return m_error; }

private:
    bool feed(QByteArrayView received);
    void drain(QByteArray &out);
    void fail(const char *what, int result);

    std::shared_ptr<const TlsClientContext> m_context;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;  // owned by m_ssl
    BIO *m_out = nullptr; // owned by m_ssl
    QString m_error;
};

} // namespace Ostrel
