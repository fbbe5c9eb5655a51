#include "app/snapshot/SnapshotFrame.h"

#include <QEvent>

#include <algorithm>

namespace OstrelApp {

namespace {

// One direction of the placement: the frame's extent for a view that may grow,
// its natural extent otherwise; never below what the view needs (its natural
// extent when it may not shrink) nor above its maximum.
int extent(int frame, int natural, int setMinimum, int hintMinimum, int most, QSizePolicy::Policy policy)
{
    const bool grows = (policy & QSizePolicy::GrowFlag) != 0;
    const bool shrinks = (policy & QSizePolicy::ShrinkFlag) != 0;
    int least = setMinimum > 0 ? setMinimum : (shrinks ? hintMinimum : natural);
    least = std::max(least, 0);
    const int wanted = grows || natural <= 0 ? frame : natural;
    return std::min(std::max(wanted, least), std::max(most, least));
}

} // namespace

SnapshotFrame::SnapshotFrame(std::unique_ptr<QWidget> view, QSize size) : m_view(view.release())
{
    setAttribute(Qt::WA_DontShowOnScreen);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFixedSize(size);
    m_view->setParent(this);
    place();
}

QRect SnapshotFrame::placement(const QWidget &view, QSize frame)
{
    const QSize natural = view.sizeHint();
    const QSize setMinimum = view.minimumSize();
    const QSize hintMinimum = view.minimumSizeHint();
    const QSize most = view.maximumSize();
    const QSizePolicy policy = view.sizePolicy();
    const int width = extent(frame.width(), natural.width(), setMinimum.width(), hintMinimum.width(), most.width(),
                             policy.horizontalPolicy());
    // A view whose height follows its width (wrapping text) is as tall as that
    // width needs, unless it may grow into the frame.
    int height = extent(frame.height(), natural.height(), setMinimum.height(), hintMinimum.height(), most.height(),
                        policy.verticalPolicy());
    if (view.hasHeightForWidth() && !(policy.verticalPolicy() & QSizePolicy::GrowFlag))
        height = std::max(view.heightForWidth(width), setMinimum.height());
    // Integer halves: an odd overflow cuts one pixel more on the far side.
    return QRect((frame.width() - width) / 2, (frame.height() - height) / 2, width, height);
}

void SnapshotFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool SnapshotFrame::event(QEvent *event)
{
    // A view whose content changed while it settled asks for a new size.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void SnapshotFrame::place()
{
    m_view->setGeometry(placement(*m_view, size()));
}

} // namespace OstrelApp
