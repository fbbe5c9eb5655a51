/*
 * Fetches pictures through one shared network manager and keeps the decoded results in a map under
 * the address as given. load answers from the map or starts a request, whose finished handler
 * fills the map before it calls back. The manager and the map are shared by all callers without a
 * lock, so load belongs on the GUI thread.
 */
#include "app/ui/RemotePicture.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace OstrelApp::RemotePicture {

namespace {

constexpr qint64 largestPicture = 4 * 1024 * 1024;
constexpr int fetchTimeout = 15000;

QNetworkAccessManager &pictureNetwork()
{
    // The manager is never deleted, so no static destructor touches it after the application
    // object is gone.
    static QNetworkAccessManager *network = [] {
        auto *manager = new QNetworkAccessManager;
        manager->setTransferTimeout(fetchTimeout);
        return manager;
    }();
    return *network;
}

QHash<QString, QPixmap> &pictureCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

} // namespace

void load(const QString &address, QObject *context, std::function<void(const QPixmap &)> done)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
        return;
    // On a hit the callback runs before load returns, so the caller must have set up whatever it
    // uses.
    if (const auto cached = pictureCache().constFind(address); cached != pictureCache().constEnd()) {
        done(*cached);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = pictureNetwork().get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Counts the bytes that arrived, so the limit holds even when the server announces no
        // length. Aborting finishes the reply with an error, which stores an empty picture.
        if (received > largestPicture)
            reply->abort();
    });
    // The reply is its own context here, so the picture is stored even if the caller's object has
    // gone; the QPointer guards only the callback.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, address, watched = QPointer<QObject>(context), done = std::move(done)] {
                         reply->deleteLater();
                         QPixmap picture;
                         if (reply->error() == QNetworkReply::NoError)
                             picture.loadFromData(reply->readAll());
                         pictureCache().insert(address, picture);
                         if (watched)
                             done(picture);
                     });
}

void drawFilling(QPainter &painter, const QRectF &box, const QPixmap &picture)
{
    const QSizeF source = picture.size();
    // The larger of the two scales covers the box in both directions: a 100 x 50 picture in a 40 x
    // 40 box is scaled by 0.8 to 80 x 40, and 20 px stick out on each side. The picture must not
    // be empty, since its size is the divisor.
    const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
    const QSizeF drawn = source * scale;
    painter.drawPixmap(QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                              drawn.width(), drawn.height()),
                       picture, QRectF(QPointF(0, 0), source));
}

} // namespace OstrelApp::RemotePicture
