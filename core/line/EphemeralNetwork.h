#pragma once

// The network manager of a client that carries credentials: nothing persists
// between requests (no cookies, no disk cache) and redirects are never followed,
// so a bearer token cannot travel to a host it was not meant for.

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace Ostrel {

// A cookie jar that never stores and never sends a cookie.
class DiscardingCookieJar final : public QNetworkCookieJar
{
    Q_OBJECT

public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
};

namespace EphemeralNetwork {

// A manager owned by `parent` with a discarding cookie jar, no cache and manual
// redirects (a 3xx answer comes back to the caller as it is), without Nagle's
// delay (LowDelayNetwork).
QNetworkAccessManager *create(QObject *parent);

} // namespace EphemeralNetwork

} // namespace Ostrel
