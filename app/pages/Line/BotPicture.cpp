#include "app/pages/Line/BotPicture.h"

#include "app/ui/Avatar.h"
#include "app/ui/RemotePicture.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace OstrelApp {

BotPicture::BotPicture(const QString &displayName, const QString &address, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    m_avatar = new Avatar(displayName, size, this);
    m_avatar->move(0, 0);
    // Only web addresses are fetched; anything else keeps the initial.
    RemotePicture::load(address, this, [this](const QPixmap &picture) {
        if (picture.isNull())
            return;
        m_picture = picture;
        m_avatar->hide();
        update();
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
    RemotePicture::drawFilling(painter, box, m_picture);
}

} // namespace OstrelApp
