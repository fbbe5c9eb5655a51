/*
 * Shows one tab's picture in a fixed-size widget. `setDesign` works out a key for what is to be
 * drawn, takes the picture from the shared cache if it is there, and otherwise hands the pending
 * drawing to the watcher, whose handler stores the image and repaints.
 */
#include "app/pages/RichMenu/RichMenuThumb.h"

#include "app/pages/RichMenu/RichMenuThumbnails.h"
#include "app/ui/Theme.h"
#include "core/richmenu/RichMenuSize.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

RichMenuThumb::RichMenuThumb(int width, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        const QImage image = m_watcher.result();
        // A null picture is ignored and the one on show stays.
        if (image.isNull())
            return;
        m_image = image;
        update();
        Q_EMIT imageChanged();
    });
}

// The height follows the menu's proportions: at twice as wide as high, a width of 220 gives 110.
QSize RichMenuThumb::sizeHint() const
{
    return {m_width, int(std::lround(m_width * double(Ostrel::height(m_size)) / double(Ostrel::width(m_size))))};
}

void RichMenuThumb::setDesign(const RichMenuDesign &design, int tab, const QString &photoDir)
{
    if (design.size != m_size) {
        m_size = design.size;
        setFixedSize(sizeHint());
        // The old picture has the old proportions and `paintEvent` would stretch it to the new
        // frame.
        m_image = QImage();
    }
    const int index = std::min(tab, int(design.tabs.size()) - 1);
    if (index < 0) {
        // Without clearing the key, the same design coming back later would be taken for already
        // shown.
        m_key.clear();
        m_tab = -1;
        m_watcher.cancel();
        m_image = QImage();
        update();
        return;
    }
    // Twice the widget's width, 440 for 220, but no more than the menu's full width.
    const int pixels = std::min(Ostrel::width(design.size), 2 * m_width);
    const QString key = RichMenuThumbnails::key(design, index, pixels, photoDir);
    // The same key means the picture is already here or on its way.
    if (key == m_key)
        return;
    m_key = key;
    m_tab = index;
    if (const std::optional<QImage> ready = RichMenuThumbnails::cached(key)) {
        m_image = *ready;
        update();
        Q_EMIT imageChanged();
        return;
    }
    m_watcher.setFuture(RichMenuThumbnails::request(design, index, pixels, photoDir));
}

void RichMenuThumb::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter.fillPath(shape, Theme::field().resolve());
    if (!m_image.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(frame, m_image);
        painter.restore();
    }
    QPainterPath border;
    // Half a pixel inwards, the 1 px line lies wholly inside the widget; the radius shrinks alike
    // to stay parallel.
    border.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(QPen(Theme::border().resolve(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
}

} // namespace OstrelApp
