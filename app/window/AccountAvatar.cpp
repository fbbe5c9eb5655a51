#include "app/window/AccountAvatar.h"

#include "app/model/AccountPalette.h"
#include "app/model/AccountRuntime.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>

namespace OstrelApp {

namespace {

constexpr qreal cornerShare = 0.28;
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

// Pictures fetched in this run, by address; a failed fetch is remembered as an
// empty picture so that it is not asked for again on every redraw.
QHash<QString, QPixmap> &pictureCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

} // namespace

AccountAvatar::AccountAvatar(AccountRuntime &runtime, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_runtime(&runtime)
    , m_size(size)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    connect(&runtime, &AccountRuntime::changed, this, [this] { follow(); });
    follow();
}

QString AccountAvatar::initial(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

QString AccountAvatar::shownInitial() const
{
    return m_runtime ? initial(m_runtime->account().name) : QStringLiteral("?");
}

QSize AccountAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void AccountAvatar::follow()
{
    QString address;
    if (m_runtime && m_runtime->botInfo() && m_runtime->botInfo()->pictureUrl)
        address = *m_runtime->botInfo()->pictureUrl;
    if (address != m_pictureAddress) {
        m_pictureAddress = address;
        m_picture = QPixmap();
        // Only web addresses are fetched; anything else keeps the initial.
        const QUrl url(address, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty()) {
            if (const auto cached = pictureCache().constFind(address); cached != pictureCache().constEnd())
                m_picture = *cached;
            else
                fetch(url);
        }
    }
    update();
}

void AccountAvatar::fetch(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = pictureNetwork().get(request);
    QPointer<AccountAvatar> self(this);
    const QString address = url.toString();
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > largestPicture)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, self, address] {
        reply->deleteLater();
        QPixmap picture;
        if (reply->error() == QNetworkReply::NoError)
            picture.loadFromData(reply->readAll());
        pictureCache().insert(address, picture);
        if (self && self->m_pictureAddress == address) {
            self->m_picture = picture;
            self->update();
        }
    });
}

void AccountAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    const qreal radius = m_size * cornerShare;
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    const int colorIndex = m_runtime ? m_runtime->account().colorIndex : 0;
    painter.fillPath(shape, KitPaint::gradient(AccountPalette::color(colorIndex), box));
    if (!m_picture.isNull()) {
        // Filling the square, keeping the aspect ratio, the excess cropped.
        const QSizeF source = m_picture.size();
        const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
        const QSizeF drawn = source * scale;
        const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.setClipPath(shape);
        painter.drawPixmap(target, m_picture, QRectF(QPointF(0, 0), source));
        return;
    }
    painter.setPen(Qt::white);
    painter.setFont(KitFont::font(m_size * 0.46, QFont::Bold));
    painter.drawText(box, Qt::AlignCenter, shownInitial());
}

} // namespace OstrelApp
