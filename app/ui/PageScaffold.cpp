/*
 * Builds a page as a scroll area filling the frame, with a centred column inside it. A page that
 * edits settings also gets a save bar, a direct child of the frame that floats over the scroll
 * area and is placed by barGeometry instead of a layout. followModel slides the bar in or out when
 * the settings report a change, while resizeEvent puts it in place without a slide. Both go by
 * m_barShown, which holds the state the bar is heading for, not whether it is visible at the
 * moment.
 */
#include "app/ui/PageScaffold.h"

#include "app/ui/SettingsEditing.h"
#include "app/ui/SaveBar.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// The scrolled surface: the page colour of the appearance of the moment.
class PageSurface final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::page().resolve());
    }
};

} // namespace

PageScaffold::PageScaffold(SettingsEditing &editing, const PageHeader::Info &header, bool editsSettings, QWidget *accessory,
                           QWidget *parent)
    : QWidget(parent)
    , m_editing(editing)
    , m_editsSettings(editsSettings)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *surface = new PageSurface;
    auto *centring = new QHBoxLayout(surface);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    m_column = new QWidget(surface);
    m_column->setObjectName(QStringLiteral("pageColumn"));
    // In a wider viewport the layout centres the column in the room it may not take: 1200 px leave
    // 130 px on each side.
    m_column->setMaximumWidth(columnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(m_column);
    // The larger inset lets the last card scroll clear of the bar, which floats 20 px above the
    // bottom edge.
    stack->setContentsMargins(sideInset, topInset, sideInset, editsSettings ? editingBottomInset : bottomInset);
    stack->setSpacing(20);
    m_header = new PageHeader(header, accessory, m_column);
    // 4 px more below the header than between cards.
    m_header->layout()->setContentsMargins(0, 0, 0, 4);
    stack->addWidget(m_header);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(20);
    stack->addLayout(m_content);
    stack->addStretch(1);
    centring->addWidget(m_column, 1);
    // The scroll area takes ownership of the surface, which was made without a parent.
    m_scroll->setWidget(surface);

    if (editsSettings) {
        m_bar = new SaveBar(editing, this);
        m_bar->hide();
        connect(&editing, &SettingsEditing::changed, this, &PageScaffold::followModel);
        // The settings may already be dirty when the page is built, and no signal would tell of
        // it. The slide this starts is then cut short, so that a new page opens with its bar in
        // place.
        followModel();
        if (m_barShown) {
            if (m_animation)
                m_animation->stop();
            m_bar->setGeometry(barGeometry(true));
        }
    }
}

void PageScaffold::addContent(QWidget *widget)
{
    m_content->addWidget(widget);
}

QRect PageScaffold::barGeometry(bool shown) const
{
    if (!m_bar)
        return {};
    // A frame 500 px wide gives a bar of 460 px; one of 1000 px gives the full 560 px, starting at
    // x = 220. The inner maximum keeps a very narrow frame from giving a negative width.
    const int w = std::min(SaveBar::maximumWidth, std::max(0, width() - 2 * barGap));
    // At the width it gets, not its preferred one: a failure line wraps to the
    // bar's width and makes it taller.
    const int h = m_bar->hasHeightForWidth() ? m_bar->heightForWidth(w) : m_bar->sizeHint().height();
    const int x = (width() - w) / 2;
    // Out of sight means 8 px below the bottom edge, where the frame clips the bar.
    const int y = shown ? height() - barGap - h : height() + 8;
    return {x, y, w, h};
}

void PageScaffold::followModel()
{
    const bool dirty = m_editing.isDirty();
    if (m_bar) {
        // A failed save is said on the bar, which grows by its line.
        m_bar->setFailure(m_editing.saveFailure());
        if (dirty && m_barShown) {
            // A bar still sliding in ends at its new height.
            if (m_animation && m_animation->state() == QAbstractAnimation::Running)
                m_animation->setEndValue(barGeometry(true));
            else
                m_bar->setGeometry(barGeometry(true));
        }
    }
    // The bar must exist below this point, which holds because followModel is called and connected
    // only on pages that edit settings.
    if (dirty == m_barShown)
        return;
    m_barShown = dirty;
    if (m_animation)
        m_animation->stop();
    // In from the bottom edge, out the same way; no overshoot.
    auto *animation = new QPropertyAnimation(m_bar, "geometry", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // A bar turned round in mid-slide starts from where it is, so it does not jump.
    animation->setStartValue(m_bar->isVisible() ? m_bar->geometry() : barGeometry(false));
    animation->setEndValue(barGeometry(dirty));
    if (dirty) {
        m_bar->show();
        m_bar->raise();
    } else {
        // The signal comes only when the slide reaches its end. One stopped early does not hide
        // the bar, so a bar called back halfway stays visible.
        connect(animation, &QPropertyAnimation::finished, m_bar, &QWidget::hide);
    }
    // The animation deletes itself once stopped; the QPointer then turns null instead of dangling.
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the frame's children, so the scroll area gets its size here.
    m_scroll->setGeometry(rect());
    if (m_bar) {
        if (m_animation)
            m_animation->stop();
        // The slide's end value was computed for the old size, so the slide is dropped and the bar
        // goes straight to its final place. A slide-out cut off this way never hides the bar,
        // hence the hide below.
        m_bar->setGeometry(barGeometry(m_barShown));
        if (!m_barShown)
            m_bar->hide();
    }
}

void PageScaffold::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::page().resolve());
}

} // namespace OstrelApp
