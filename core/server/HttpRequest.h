#pragma once

// One HTTP/1.1 request as the parser read it: the head as received and, once it
// has been read, the whole body.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace Ostrel {

struct HttpRequest
{
    QByteArray method;          // upper case, as llhttp names it ("GET", "POST")
    QByteArray target;          // the request target exactly as received
    int versionMajor = 1;
    int versionMinor = 1;
    QList<std::pair<QByteArray, QByteArray>> headers; // in order, names as received
    std::optional<quint64> contentLength;             // when the head declared one
    bool chunked = false;
    bool keepAlive = true; // the connection may carry another request afterwards
    QByteArray body;

    // The first header of that name (names compare without regard to case).
    std::optional<QByteArray> header(QByteArrayView name) const;
    // How many header fields have that name.
    qsizetype headerCount(QByteArrayView name) const;

    // The path the router sees: the target without query string or fragment, and
    // without scheme and authority when the client sent the absolute form.
    QByteArray path() const;

    // True when a body follows the head.
    bool hasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

} // namespace Ostrel
