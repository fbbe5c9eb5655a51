#pragma once

// The "x-line-signature" of a webhook request: the Base64 text of an HMAC-SHA256
// of the raw body keyed with the channel secret. Pure functions, any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ostrel::LineSignature {

// The signature of the body under the channel secret (its UTF-8 bytes, as given):
// always 44 characters of standard, padded Base64.
QString compute(const QByteArray &body, const QString &channelSecret);

// True only when the received signature equals the computed one byte for byte.
// An absent or empty signature and an empty secret are false. Nothing is
// normalised, and equal lengths are compared in constant time.
bool verify(const QByteArray &body, const QString &channelSecret, const std::optional<QString> &signature);

} // namespace Ostrel::LineSignature
