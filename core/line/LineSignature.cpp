#include "core/line/LineSignature.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace Ostrel::LineSignature {

QString compute(const QByteArray &body, const QString &channelSecret)
{
    // OpenSSL's HMAC runs on the processor's SHA instructions: about ten times
    // Qt's speed, which matters for a signature over up to 1 MiB on every
    // webhook request.
    const QByteArray key = channelSecret.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(body.constData()),
             size_t(body.size()), mac, &length)
        != nullptr)
        return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(mac), int(length)).toBase64());
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toBase64());
}

bool verify(const QByteArray &body, const QString &channelSecret, const std::optional<QString> &signature)
{
    if (!signature || channelSecret.isEmpty())
        return false;
    const QByteArray expected = compute(body, channelSecret).toUtf8();
    const QByteArray received = signature->toUtf8();
    if (expected.size() != received.size())
        return false;
    // A comparison that stops at the first difference would tell an attacker how
    // much of a forged signature is right.
    return CRYPTO_memcmp(expected.constData(), received.constData(), size_t(expected.size())) == 0;
}

} // namespace Ostrel::LineSignature
