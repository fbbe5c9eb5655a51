#pragma once

#include <QString>

#include <optional>

namespace Ostrel {

// The outcome of one forwarding request.
struct ForwardAttemptResult
{
    bool ok = false;                // the target answered with a status from 200 to 299
    std::optional<int> statusCode;  // 0 for an answer that is not HTTP; nothing when no answer came
    qint64 latencyMs = 0;           // from just before sending to the answer or the failure, truncated
    QString message;                // "HTTP 200", "對方回應 HTTP 500", or the failure text

    friend bool operator==(const ForwardAttemptResult &, const ForwardAttemptResult &) = default;
};

} // namespace Ostrel
