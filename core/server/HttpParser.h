#pragma once

// The HTTP/1.1 request parser of the webhook server: a thin wrapper over llhttp
// that knows nothing of sockets. Feed it bytes in pieces of any size; it stops
// after the head (so the caller can route and refuse a request before reading
// its body) and after each complete message (so pipelined requests are answered
// one at a time), and tells how many bytes it consumed.
//
// Limits are enforced as the bytes arrive: the request target, each header
// field, the whole header list, the number of header fields and the body. A
// declared Content-Length above the body limit is not an error here: the caller
// decides, after routing, whether to refuse it; a chunked body is counted as it
// arrives and fails with 413 the moment it passes the limit.

#include "core/server/HttpRequest.h"

#include <QByteArrayView>

#include <memory>

namespace Ostrel {

class HttpParser
{
public:
    struct Limits
    {
        qsizetype maxTargetBytes = 81920;
        qsizetype maxHeaderFieldBytes = 81920; // name and value of one field
        qsizetype maxHeaderListBytes = 81920;  // names and values of all fields
        int maxHeaderFields = 1000;
        qsizetype maxBodyBytes = 1048576;
    };

    enum class Status {
        NeedMore,        // every byte was consumed; the message is not complete
        HeadComplete,    // request() holds the head; feed again to read the body
        MessageComplete, // request() holds the whole request
        Failed,          // failureStatus() says which answer to give; the connection must close
    };

    struct Step
    {
        Status status = Status::NeedMore;
        qsizetype consumed = 0;
    };

    HttpParser();
    explicit HttpParser(Limits limits);
    ~HttpParser();
    HttpParser(const HttpParser &) = delete;
    HttpParser &operator=(const HttpParser &) = delete;

    // Parses from the start of `data`. After HeadComplete or MessageComplete the
    // remaining bytes were not consumed and must be fed again (after the caller
    // has dealt with the head or the request). Feeding an empty view is allowed
    // and moves past a stop that needs no further input (the end of a request
    // without body).
    Step feed(QByteArrayView data);

    // While a body of declared length is being read: how many of its bytes are
    // still to come. 0 otherwise (no body, a chunked body, between messages).
    qsizetype bodyBytesToCome() const;
    // For a reader that puts the body's bytes straight into place instead of
    // handing them over in a buffer of its own: room at the end of the request's
    // body for up to `size` further bytes, and never more than the body's bytes
    // to come nor one byte past the body limit (a declared length above the
    // limit is the caller's to refuse, but asking for all of it costs no more
    // than the limit: the byte past it fails the request with 413 when it
    // arrives). Write what arrives into the room's `size` bytes, then
    // feedBody() with the count written (any number up to that, 0 included);
    // until then nothing else may be fed.
    struct Room
    {
        char *data = nullptr;
        qsizetype size = 0;
    };
    Room bodyRoom(qsizetype size);
    Step feedBody(qsizetype written);

    const HttpRequest &request() const;
    // Takes the complete request out; the next message starts empty.
    HttpRequest takeRequest();

    // True once the current message has received its first byte.
    bool messageStarted() const;

    // After Failed: 400, 413, 414 or 431.
    int failureStatus() const;
    // After Failed: llhttp's or our own explanation, for the framework log.
    QByteArray failureReason() const;

    const Limits &limits() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace Ostrel
