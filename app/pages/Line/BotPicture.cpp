#include "app/pages/Line/BotPicture.h"

#include "app/ui/Avatar.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace OstrelApp {

namespace {

constexpr qint64 largestPicture = 4 * 1024 * 1024;
constexpr int fetchTimeout = 15000;

QNetworkAccessManager &pictureNetwork()
{
    static QNetworkAccessManager *network = [] {
        auto *manager = new QNetworkAccessManager;
        manager->setTransferTimeout(fetchTimeout);
        return manager;
    }();
    return *network;
}

} // namespace

BotPicture::BotPicture(const QString &displayName, const QString &address, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    m_avatar = new Avatar(displayName, size, this);
    m_avatar->move(0, 0);
    // Only web addresses are fetched; anything else keeps the initial.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty())
        fetch(url);
}

void BotPicture::fetch(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = pictureNetwork().get(request);
    QPointer<BotPicture> self(this);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > largestPicture)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, self] {
        reply->deleteLater();
        if (!self || reply->error() != QNetworkReply::NoError)
            return;
        QPixmap picture;
        if (!picture.loadFromData(reply->readAll()))
            return;
        self->m_picture = picture;
        self->m_avatar->hide();
        self->update();
    });
}

void BotPicture::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    QPainterPath circle;
    circle.addEllipse(box);
    painter.setClipPath(circle);
    // Filling the circle, keeping the aspect ratio, the excess cropped.
    const QSizeF source = m_picture.size();
    const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
    const QSizeF drawn = source * scale;
    painter.drawPixmap(QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                              drawn.width(), drawn.height()),
                       m_picture, QRectF(QPointF(0, 0), source));
}

} // namespace OstrelApp
