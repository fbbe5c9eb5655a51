/*
 * Supplies the small building blocks of the broadcast pages: helpers that make and empty box
 * layouts, and a few controls. The painted controls look up their colours while painting, so a
 * repaint is enough to follow a change of appearance. A control reports the user's action through
 * a signal and does not change its own selected look in response; the picker's current entry is
 * the exception, as the combo box handles it.
 */
#include "app/pages/Broadcast/BroadcastWidgets.h"

#include "app/ui/IconProvider.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace OstrelApp {

namespace BroadcastUi {

// `layout` is an output: whatever it pointed to is overwritten with the new layout, which the
// returned widget owns. row() works the same way for a horizontal layout.
QWidget *column(QVBoxLayout *&layout, int spacing, int inset, QWidget *parent)
{
    auto *w = new QWidget(parent);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(spacing);
    return w;
}

QWidget *row(QHBoxLayout *&layout, int spacing, int inset, QWidget *parent)
{
    auto *w = new QWidget(parent);
    layout = new QHBoxLayout(w);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(spacing);
    return w;
}

TextLabel *text(const QString &text, qreal pixels, QFont::Weight weight, const DynamicColor &color, bool wraps)
{
    auto *label = new TextLabel(text, pixels, weight, color);
    label->setWordWrap(wraps);
    return label;
}

// Empties the layout but keeps it for refilling, and goes into nested box layouts as well.
void clear(QBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Unparenting takes the widget out of findChild() at once, so a replacement with the
            // same object name is not confused with it. The deletion itself waits for the event
            // loop, because clearing may run inside a signal sent by one of these widgets.
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            if (auto *box = qobject_cast<QBoxLayout *>(inner))
                clear(box);
        }
        // takeAt() hands the item over to the caller. For a nested layout the item is the layout
        // itself, and deleting it would not delete the widgets it arranged, which is why it is
        // emptied first.
        delete item;
    }
}

} // namespace BroadcastUi

// ---- MeterBar ----------------------------------------------------------------------

MeterBar::MeterBar(QWidget *parent) : QWidget(parent), m_tint(Theme::line())
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MeterBar::setValue(double value, double total)
{
    // 30 of 120 gives 0.25. A total of zero or less gives an empty bar and avoids the division,
    // and a value above the total stops at a full bar.
    m_fraction = total > 0 ? std::clamp(value / total, 0.0, 1.0) : 0.0;
    update();
}

void MeterBar::setTint(const DynamicColor &tint)
{
    m_tint = tint;
    update();
}

void MeterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const qreal radius = r.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(namedColor(NamedColor::Gray).withOpacity(0.22).resolve());
    p.drawRoundedRect(r, radius, radius);
    if (m_fraction > 0) {
        QRectF filled = r;
        // The filled part is at least as wide as the bar is high, so a tiny share remains a round
        // dot: 1% of 200 pixels would be 2 but is drawn 6 wide.
        filled.setWidth(std::max(r.height(), r.width() * m_fraction));
        p.setBrush(m_tint.resolve());
        p.drawRoundedRect(filled, radius, radius);
    }
}

// ---- ToggleChip ----------------------------------------------------------------------

ToggleChip::ToggleChip(const QString &text, const QString &value, bool on, QWidget *parent)
    : QAbstractButton(parent), m_value(value), m_on(on)
{
    setText(text);
    setFont(KitFont::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
    // Qt's own checked state is not used. The look depends on m_on alone, so a click by itself
    // does not switch the chip.
    setCheckable(false);
}

QSize ToggleChip::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Leaves 10 pixels at each side of the text and 4 above and below. Rounding up keeps the last
    // glyph from being cut: a text 37.2 wide gives 58.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 20)), int(std::ceil(fm.height() + 8)));
}

void ToggleChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    if (m_on) {
        p.setBrush(Theme::line().withOpacity(0.18).resolve());
        p.setPen(QPen(Theme::line().withOpacity(0.5).resolve(), 1));
    } else {
        p.setBrush(namedColor(NamedColor::Gray).withOpacity(0.12).resolve());
        p.setPen(Qt::NoPen);
    }
    p.drawRoundedRect(r, radius, radius);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
    p.setPen(m_on ? Theme::line().resolve() : namedColor(NamedColor::SecondaryText).resolve());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- PolicyRow ----------------------------------------------------------------------

namespace {
// Shared by the constructor's margins and paintEvent(), so the text stays clear of the painted
// mark: the left margin comes to 14 + 18 + 10 = 42 pixels.
constexpr int policyInset = 14;
constexpr int markWidth = 18;
constexpr int markGap = 10;
} // namespace

PolicyRow::PolicyRow(const QString &title, const QString &explanation, bool selected, QWidget *parent)
    : QWidget(parent), m_selected(selected)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
    auto *texts = new QVBoxLayout(this);
    texts->setContentsMargins(policyInset + markWidth + markGap, policyInset, policyInset, policyInset);
    texts->setSpacing(3);
    m_title = BroadcastUi::text(title, 13.5, QFont::DemiBold);
    m_explanation = BroadcastUi::text(explanation, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    texts->addWidget(m_title);
    texts->addWidget(m_explanation);
}

QString PolicyRow::title() const
{
    return m_title->text();
}

void PolicyRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the row cancels the click, as with an ordinary button.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void PolicyRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        // Returning before the base class leaves the event accepted. Passed on, Return could reach
        // the surrounding dialog and press its default button.
        return;
    }
    QWidget::keyPressEvent(event);
}

void PolicyRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF mark(policyInset, policyInset + 1, markWidth - 2, markWidth - 2);
    if (m_selected) {
        p.setPen(QPen(Theme::line().resolve(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::line().resolve());
        // The mark is 16 pixels across, and an inset of 4 on each side leaves a dot of 8 in the
        // ring.
        p.drawEllipse(mark.adjusted(4, 4, -4, -4));
    } else {
        p.setPen(QPen(namedColor(NamedColor::SecondaryText).resolve(), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark);
    }
    if (hasFocus()) {
        p.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
}

// ---- ValuePicker ----------------------------------------------------------------------

ValuePicker::ValuePicker(QWidget *parent) : QComboBox(parent)
{
    setFont(KitFont::font(12.5));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated() fires for a user's choice and not for a change made in code, so select() can be
    // called during a redraw without emitting picked().
    connect(this, &QComboBox::activated, this, [this](int index) { Q_EMIT picked(itemData(index)); });
}

void ValuePicker::addChoice(const QString &label, const QVariant &value)
{
    addItem(label, value);
}

void ValuePicker::select(const QVariant &value)
{
    // A value that is not in the list gives index -1, which leaves the picker with nothing
    // selected.
    setCurrentIndex(findData(value));
}

QStringList ValuePicker::labels() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

} // namespace OstrelApp
