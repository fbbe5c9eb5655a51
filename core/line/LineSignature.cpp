#include "core/line/LineSignature.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <memory>

namespace Ostrel::LineSignature {

namespace {

constexpr int sha256Block = 64;
constexpr int sha256Size = 32;

// OpenSSL 3 looks SHA-256 up again at every HMAC() call (and at every digest
// started with EVP_sha256()); for a webhook of a few hundred bytes that lookup
// costs twice the hashing. Looked up once here, and kept for the process.
const EVP_MD *sha256()
{
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// HMAC-SHA256 (RFC 2104) over the digest looked up once. False when OpenSSL
// fails, and the caller takes another way.
bool hmacSha256(const QByteArray &key, const QByteArray &data, unsigned char (&mac)[sha256Size])
{
    const EVP_MD *md = sha256();
    if (!md)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context)
        return false;
    unsigned char block[sha256Block] = {};
    unsigned int length = 0;
    bool ok = true;
    if (key.size() > sha256Block)
        ok = EVP_Digest(key.constData(), size_t(key.size()), block, &length, md, nullptr) == 1;
    else if (!key.isEmpty())
        std::memcpy(block, key.constData(), size_t(key.size()));
    unsigned char pad[sha256Block];
    unsigned char inner[sha256Size];
    for (int i = 0; i < sha256Block; ++i)
        pad[i] = block[i] ^ 0x36;
    ok = ok && EVP_DigestInit_ex(context.get(), md, nullptr) == 1
        && EVP_DigestUpdate(context.get(), pad, sha256Block) == 1
        && EVP_DigestUpdate(context.get(), data.constData(), size_t(data.size())) == 1
        && EVP_DigestFinal_ex(context.get(), inner, &length) == 1;
    for (int i = 0; i < sha256Block; ++i)
        pad[i] = block[i] ^ 0x5c;
    ok = ok && EVP_DigestInit_ex(context.get(), md, nullptr) == 1
        && EVP_DigestUpdate(context.get(), pad, sha256Block) == 1
        && EVP_DigestUpdate(context.get(), inner, sha256Size) == 1
        && EVP_DigestFinal_ex(context.get(), mac, &length) == 1 && length == sha256Size;
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(pad, sizeof pad);
    return ok;
}

QByteArray signatureBytes(const QByteArray &body, const QString &channelSecret)
{
    // OpenSSL's digest runs on the processor's SHA instructions: about ten
    // times Qt's speed, which matters for a signature over up to 1 MiB on every
    // webhook request.
    const QByteArray key = channelSecret.toUtf8();
    unsigned char mac[sha256Size];
    if (hmacSha256(key, body, mac))
        return QByteArray::fromRawData(reinterpret_cast<const char *>(mac), sha256Size).toBase64();
    return QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toBase64();
}

} // namespace

QString compute(const QByteArray &body, const QString &channelSecret)
{
    return QString::fromLatin1(signatureBytes(body, channelSecret));
}

bool verify(const QByteArray &body, const QString &channelSecret, const std::optional<QString> &signature)
{
    if (!signature || channelSecret.isEmpty())
        return false;
    const QByteArray expected = signatureBytes(body, channelSecret);
    const QByteArray received = signature->toUtf8();
    if (expected.size() != received.size())
        return false;
    // A comparison that stops at the first difference would tell an attacker how
    // much of a forged signature is right.
    return CRYPTO_memcmp(expected.constData(), received.constData(), size_t(expected.size())) == 0;
}

} // namespace Ostrel::LineSignature
