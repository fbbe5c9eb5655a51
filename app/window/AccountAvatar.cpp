#include "app/window/AccountAvatar.h"

#include "app/model/AccountPalette.h"
#include "app/model/AccountRuntime.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace OstrelApp {

AccountAvatar::AccountAvatar(AccountRuntime &rt, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_rt(&rt)
    , m_size(size)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    connect(&rt, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
        if (aspects & AccountRuntime::Aspect::Account)
            update();
    });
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
    return initial(m_rt ? m_rt->account().name : QString());
}

QSize AccountAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void AccountAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);
    const QColor color = AccountPalette::color(m_rt ? m_rt->account().colorIndex : 0);
    KitPaint::roundedPanel(painter, square, m_size * 0.28, KitPaint::gradient(color, square), QColor());
    painter.setPen(Qt::white);
    painter.setFont(KitFont::font(m_size * 0.46, QFont::Bold));
    painter.drawText(square, Qt::AlignCenter, shownInitial());
}

} // namespace OstrelApp
