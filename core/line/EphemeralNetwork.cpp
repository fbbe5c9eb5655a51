#include "core/line/EphemeralNetwork.h"

namespace Ostrel {

QList<QNetworkCookie> DiscardingCookieJar::cookiesForUrl(const QUrl &) const
{
    return {};
}

bool DiscardingCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &)
{
    return false;
}

QNetworkAccessManager *EphemeralNetwork::create(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    manager->setCookieJar(new DiscardingCookieJar(manager));
    manager->setCache(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setAutoDeleteReplies(false);
    return manager;
}

} // namespace Ostrel
