#include "core/line/LineSignature.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>

namespace Ostrel::LineSignature {

QString compute(const QByteArray &body, const QString &channelSecret)
{
    const QByteArray mac = QMessageAuthenticationCode::hash(body, channelSecret.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toBase64());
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
