#pragma once

// A failed Messaging API call. Status codes below 100 are the client's own: -1 is
// a transport failure or an answer that is not HTTP; 0 is a request that was not
// sent for want of an access token, or an accepted answer that lacked what the
// operation returns.

#include <QString>

namespace Ostrel {

struct LineAPIError
{
    int statusCode = 0;
    QString message{};
    QString body{}; // the full answer body of an HTTP failure; empty otherwise
    // A 409's "x-line-accepted-request-id": the request LINE took earlier under
    // the same retry key, by which it can be followed and its statistics read.
    QString acceptedRequestId{};

    // "LINE API <status>：<message>", the text shown wherever the error is displayed.
    QString errorDescription() const;

    // 409: the platform already accepted a request with the same retry key.
    bool isAlreadyAccepted() const;
    // 429 whose message and body speak of the monthly limit.
    bool isQuotaExceeded() const;
    // 400 that names the reply token.
    bool isInvalidReplyToken() const;
    // Transport failure or non-HTTP answer.
    bool isNetworkError() const;

    friend bool operator==(const LineAPIError &, const LineAPIError &) = default;
};

} // namespace Ostrel
