#include "core/line/EphemeralNetwork.h"

#include "core/util/LowDelayNetwork.h"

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
    auto *manager = new LowDelayNetwork(parent);
    manager->setCookieJar(new DiscardingCookieJar(manager));
    manager->setCache(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setAutoDeleteReplies(false);
    return manager;
}

} // namespace Ostrel
