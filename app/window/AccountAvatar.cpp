#include "app/window/AccountAvatar.h"

#include "app/model/AccountPalette.h"
#include "app/model/AccountRuntime.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/RemotePicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>

namespace OstrelApp {

namespace {

constexpr qreal cornerShare = 0.28;

} // namespace

AccountAvatar::AccountAvatar(AccountRuntime &runtime, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_runtime(&runtime)
    , m_size(size)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // The initial and colour come from the account, the picture from its bot.
    connect(&runtime, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
        if (aspects & (AccountRuntime::Aspect::Account | AccountRuntime::Aspect::BotInfo))
            follow();
    });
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
        RemotePicture::load(address, this, [this, address](const QPixmap &picture) {
            if (m_pictureAddress != address)
                return;
            m_picture = picture;
            update();
        });
    }
    update();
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
        painter.setClipPath(shape);
        RemotePicture::drawFilling(painter, box, m_picture);
        return;
    }
    painter.setPen(Qt::white);
    painter.setFont(KitFont::font(m_size * 0.46, QFont::Bold));
    painter.drawText(box, Qt::AlignCenter, shownInitial());
}

} // namespace OstrelApp
