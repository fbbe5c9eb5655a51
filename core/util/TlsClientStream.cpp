/*
 * Runs a TLS client without a socket: bytes from the peer are written into one memory BIO, OpenSSL
 * works on them, and what it wants sent is collected from a second one. A shared context holds the
 * protocol limits, authorities and ALPN list, and each stream makes its own session from it. The
 * caller repeats the handshake step until it is done, then encrypts and decrypts, and may announce
 * the end. Steps that run OpenSSL start with an empty error queue and hand over pending output
 * even when they fail. A stream whose setup failed has no session and refuses work.
 */
#include "core/util/TlsClientStream.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <utility>

namespace Ostrel {

namespace {

// The first error of the thread's queue, as OpenSSL words it.
QString openSslReason()
{
    // Peeking finds the oldest error, usually the root cause; the whole queue is then dropped so
    // that later calls start afresh. An error without a text is given as its hexadecimal code.
    const unsigned long code = ERR_peek_error();
    if (code == 0)
        return {};
    const char *reason = ERR_reason_error_string(code);
    QString text = reason ? QString::fromLatin1(reason) : QString::number(code, 16);
    ERR_clear_error();
    return text;
}

} // namespace

// The result is never null: a failure comes back as a context with a null handle and an error
// text.
std::shared_ptr<const TlsClientContext> TlsClientContext::make(const QByteArrayList &protocols)
{
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<TlsClientContext> context(new TlsClientContext);
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        context->m_error = QStringLiteral("無法建立 TLS 環境：%1").arg(openSslReason());
        return context;
    }
    bool ready = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The system's authorities are looked up in its certificate folder (or
    // the one SSL_CERT_DIR names) as chains need them, not all read at once.
    const char *folder = std::getenv(X509_get_default_cert_dir_env());
    if (!folder || !*folder)
        folder = X509_get_default_cert_dir();
    ready = ready && SSL_CTX_load_verify_dir(ctx, folder) == 1;
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    const QList<QSslCertificate> authorities = QSslConfiguration::defaultConfiguration().caCertificates();
    for (const QSslCertificate &authority : authorities) {
        const QByteArray der = authority.toDer();
        // d2i_X509 moves the pointer it is given past what it read, so it gets this copy. A
        // certificate it cannot parse yields null and is left out.
        const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
        if (X509 *certificate = d2i_X509(nullptr, &bytes, long(der.size()))) {
            // A certificate the system's folder holds as well is refused as a
            // repetition: harmless.
            (void)X509_STORE_add_cert(store, certificate);
            // The store holds its own reference, so this one must be released whether or not the
            // certificate was added.
            X509_free(certificate);
        }
    }
    ERR_clear_error();
    QByteArray wire;
    for (const QByteArray &protocol : protocols) {
        // A name's length must fit one byte and not be zero; other names are left out of the
        // offer.
        if (protocol.isEmpty() || protocol.size() > 255)
            continue;
        // ALPN's wire form is a length byte before each name: "h2" and "http/1.1" become 2, h2, 8,
        // http/1.1, 12 bytes in all.
        wire += char(protocol.size());
        wire += protocol;
    }
    // Unlike its neighbours, this call returns 0 on success. With no usable name, ALPN is not
    // offered at all.
    if (!wire.isEmpty())
        ready = ready && SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char *>(wire.constData()),
                                                 unsigned(wire.size())) == 0;
    if (!ready) {
        context->m_error = QStringLiteral("無法建立 TLS 環境：%1").arg(openSslReason());
        SSL_CTX_free(ctx);
        return context;
    }
    // Set only after every step succeeded, so a non-null handle means a fully configured context.
    context->m_ctx = ctx;
    return context;
}

TlsClientContext::~TlsClientContext()
{
    SSL_CTX_free(m_ctx);
}

TlsClientStream::TlsClientStream(std::shared_ptr<const TlsClientContext> context, const QString &host)
    : m_context(std::move(context))
{
    if (!m_context->handle()) {
        m_error = m_context->error();
        return;
    }
    ERR_clear_error();
    m_ssl = SSL_new(m_context->handle());
    // An empty memory BIO reports "retry" rather than end of file, which is how a lack of input
    // becomes SSL_ERROR_WANT_READ.
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        m_error = QStringLiteral("無法建立 TLS 連線：%1").arg(openSslReason());
        // Until SSL_set_bio() the session does not own the BIOs, so each is freed here; the free
        // functions accept null.
        BIO_free(m_in);
        BIO_free(m_out);
        SSL_free(std::exchange(m_ssl, nullptr));
        m_in = m_out = nullptr;
        return;
    }
    // From here SSL_free() releases both BIOs too, so later paths only forget their pointers.
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_connect_state(m_ssl);
    bool named = false;
    if (QHostAddress address; address.setAddress(host)) {
        // An address is matched against the certificate's IP entries and
        // never sent as a server name.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), address.toString().toLatin1().constData()) == 1;
    } else {
        // Certificates and server names use the ASCII form: "bücher.example" becomes
        // "xn--bcher-kva.example". A name that cannot be converted comes back empty and is refused
        // below.
        const QByteArray name = QUrl::toAce(host);
        SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The first call tells the server which name is wanted; the second makes verification
        // compare the certificate with it. Neither implies the other.
        named = !name.isEmpty() && SSL_set_tlsext_host_name(m_ssl, name.constData()) == 1
            && SSL_set1_host(m_ssl, name.constData()) == 1;
    }
    if (!named) {
        // Without a name to check, no certificate may be taken for this host.
        m_error = QStringLiteral("無法驗證主機名稱「%1」").arg(host);
        SSL_free(std::exchange(m_ssl, nullptr));
        m_in = m_out = nullptr;
    }
}

TlsClientStream::~TlsClientStream()
{
    SSL_free(m_ssl);
}

bool TlsClientStream::feed(QByteArrayView received)
{
    // The queue belongs to the thread, and SSL_get_error() consults it: an error left by another
    // connection would be taken for this one's.
    ERR_clear_error();
    if (received.isEmpty())
        return true;
    // A memory BIO takes everything it is given.
    return BIO_write(m_in, received.data(), int(received.size())) == int(received.size());
}

void TlsClientStream::drain(QByteArray &out)
{
    char *data = nullptr;
    const long pending = BIO_get_mem_data(m_out, &data);
    if (pending > 0) {
        // The data still lies in the BIO's own memory, so it is copied before the reset discards
        // it.
        out.append(data, qsizetype(pending));
        (void)BIO_reset(m_out);
    }
}

// Call this straight after the failed operation, with its return value. A certificate problem is
// reported first, being more precise than the queue's general handshake error.
void TlsClientStream::fail(const char *what, int result)
{
    const long verified = SSL_get_verify_result(m_ssl);
    if (verified != X509_V_OK) {
        m_error = QStringLiteral("憑證驗證失敗：%1").arg(QString::fromLatin1(X509_verify_cert_error_string(verified)));
        ERR_clear_error();
        return;
    }
    QString reason = openSslReason();
    if (reason.isEmpty()) {
        const int error = SSL_get_error(m_ssl, result);
        reason = error == SSL_ERROR_ZERO_RETURN ? QStringLiteral("對方結束了 TLS 連線")
                                                : QStringLiteral("錯誤 %1").arg(error);
    }
    m_error = QStringLiteral("%1：%2").arg(QString::fromUtf8(what), reason);
}

TlsClientStream::Progress TlsClientStream::handshake(QByteArrayView received, QByteArray &out)
{
    if (!m_ssl)
        return Progress::Failed;
    if (!feed(received)) {
        m_error = QStringLiteral("TLS 交握失敗：%1").arg(openSslReason());
        return Progress::Failed;
    }
    const int result = SSL_do_handshake(m_ssl);
    // Drained before the result is judged, so `out` gets the alert of a failure and also the
    // client's last message when the result is Done; the caller must send it then too.
    drain(out);
    if (result == 1) {
        // SSL_VERIFY_PEER already ends a handshake whose chain does not verify;
        // this only makes sure.
        if (SSL_get_verify_result(m_ssl) != X509_V_OK || !SSL_get0_peer_certificate(m_ssl)) {
            fail("TLS 交握失敗", result);
            return Progress::Failed;
        }
        return Progress::Done;
    }
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return Progress::Again;
    fail("TLS 交握失敗", result);
    return Progress::Failed;
}

bool TlsClientStream::encrypt(QByteArrayView plain, QByteArray &out)
{
    if (!m_ssl)
        return false;
    ERR_clear_error();
    // Empty input writes no record and only collects output already pending.
    if (!plain.isEmpty()) {
        // Into memory, a write is never partial.
        const int result = SSL_write(m_ssl, plain.data(), int(plain.size()));
        if (result <= 0) {
            drain(out);
            fail("TLS 加密失敗", result);
            return false;
        }
    }
    drain(out);
    return true;
}

bool TlsClientStream::decrypt(QByteArrayView received, QByteArray &plain, QByteArray &out, bool &closed)
{
    closed = false;
    if (!m_ssl)
        return false;
    if (!feed(received)) {
        m_error = QStringLiteral("TLS 解密失敗：%1").arg(openSslReason());
        return false;
    }
    char buffer[16 * 1024];
    // One delivery may hold several records, and SSL_read() returns data from one at a time, so it
    // is read until more input is needed. Empty input still yields what arrived along with the
    // handshake.
    for (;;) {
        const int result = SSL_read(m_ssl, buffer, int(sizeof buffer));
        if (result > 0) {
            plain.append(buffer, result);
            continue;
        }
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_READ)
            break;
        // The peer's closing alert is a regular end: data read before it stays in `plain` and the
        // call succeeds.
        if (error == SSL_ERROR_ZERO_RETURN) {
            closed = true;
            break;
        }
        drain(out);
        fail("TLS 解密失敗", result);
        return false;
    }
    drain(out);
    return true;
}

void TlsClientStream::shutdown(QByteArray &out)
{
    // OpenSSL treats a shutdown during the handshake as an error, so nothing is sent then.
    if (!m_ssl || !SSL_is_init_finished(m_ssl))
        return;
    ERR_clear_error();
    (void)SSL_shutdown(m_ssl);
    drain(out);
    ERR_clear_error();
}

} // namespace Ostrel
