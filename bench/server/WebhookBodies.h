#pragma once

// Signed webhook requests of a given body size for the server benchmarks.

#include "core/line/LineSignature.h"

#include "LoadClient.h"

#include <QByteArray>
#include <QString>

namespace BenchSupport {

inline const QString benchSecret = QStringLiteral("bench-channel-secret");

// A valid webhook body with one text event, padded to exactly `size` bytes.
inline QByteArray webhookBody(qsizetype size)
{
    const QByteArray head = R"({"destination":"U0","events":[{"type":"message","webhookEventId":"E1",)"
                            R"("timestamp":1,"source":{"type":"user","userId":"U1"},)"
                            R"("message":{"type":"text","id":"1","text":")";
    const QByteArray tail = R"("}}]})";
    return head + QByteArray(qMax<qsizetype>(1, size - head.size() - tail.size()), 'x') + tail;
}

inline QByteArray signedWebhookRequest(const QByteArray &target, const QByteArray &body, const QString &secret = benchSecret)
{
    return postRequest(target, body, {{"X-Line-Signature", Ostrel::LineSignature::compute(body, secret).toLatin1()}});
}

} // namespace BenchSupport
