/*
 * Draws and measures combo boxes, spin boxes, check boxes and scroll bars in the kit's look and
 * hands the rest to the Fusion style underneath. subControlRect lays out the parts of a control,
 * and drawComplexControl asks it for those same rectangles before calling the paint helpers, so a
 * change of layout moves the painting with it. The helpers resolve their colours during the paint
 * call and cache nothing. A branch that returns without calling QProxyStyle suppresses Fusion's
 * own drawing of that element, while a falling-through branch gets it in full. pixelMetric and
 * sizeFromContents report sizes built on the constants the helpers use, so they have to change
 * together.
 */
#include "app/ui/KitStyle.h"

#include "app/ui/FieldStyle.h"
#include "app/ui/IconProvider.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <utility>

namespace OstrelApp {

namespace {

// The shared surface of combo boxes and spin boxes, painted over the option's whole rectangle;
// chevrons and separators go on top afterwards.
void paintField(QPainter *painter, const QStyleOption *option)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option->state & QStyle::State_Enabled;
    QColor fill = Theme::field().resolve();
    QColor outline = Theme::border().resolve();
    // Disabled fades by scaling the alpha the colour already has, so a theme colour that is partly
    // transparent stays in proportion.
    if (!enabled) {
        fill.setAlphaF(fill.alphaF() * 0.5f);
        outline.setAlphaF(outline.alphaF() * 0.6f);
    }
    const QRectF body = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    KitPaint::roundedPanel(*painter, body, FieldStyle::radius, fill, outline);
    // The 2 px pen is centred 1 px inside the body, so the ring covers the outermost 2 px of the
    // body and does not spill over its edge. The corner radius shrinks by the same 1 px to stay
    // concentric with the outline.
    if (option->state & QStyle::State_HasFocus && enabled) {
        QColor ring = Theme::line().resolve();
        ring.setAlphaF(0.6f);
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(body.adjusted(1, 1, -1, -1), FieldStyle::radius - 1, FieldStyle::radius - 1);
    }
    painter->restore();
}

void paintChevron(QPainter *painter, const QRect &box, const QString &symbol, bool enabled, qreal size = 11)
{
    const QColor color =
        namedColor(enabled ? NamedColor::SecondaryText : NamedColor::TertiaryText).resolve();
    // QRectF gives the exact centre; QRect::center() rounds to a whole pixel, which would set the
    // chevron half a pixel off in a box of even size.
    const QPointF centre = QRectF(box).center();
    IconProvider::shared().paint(*painter, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), symbol,
                                 color);
}

// The check box's box in `box`: clear, ticked or partly ticked.
void paintCheckBox(QPainter *painter, const QStyleOption *option, const QRect &box)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool ticked = option->state & QStyle::State_On;
    const bool partly = option->state & QStyle::State_NoChange;
    const bool pressed = option->state & QStyle::State_Sunken;
    const qreal side = std::min(box.width(), box.height());
    // The largest square that fits, centred, so a rectangle that is not square still gives a
    // square box.
    const QRectF body(QRectF(box).center().x() - side / 2, QRectF(box).center().y() - side / 2, side, side);
    // The radius scales with the box: 4 at the standard 16 px, 5 at 20 px.
    const qreal radius = KitStyle::checkBoxRadius * side / KitStyle::checkBoxSize;
    if (ticked || partly) {
        QColor fill = Theme::line().resolve();
        if (pressed)
            fill = fill.darker(115);
        if (!enabled)
            fill.setAlphaF(fill.alphaF() * 0.4f);
        // The invalid colour tells roundedPanel to leave out the outline.
        KitPaint::roundedPanel(*painter, body, radius, fill, QColor());
        QColor mark(Qt::white);
        if (!enabled)
            mark.setAlphaF(0.8f);
        // An eighth of the side gives a 2 px stroke at 16 px; below 12 px the floor of 1.5 keeps
        // the mark from thinning further.
        QPen pen(mark, std::max<qreal>(1.5, side / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Maps fractions of the box to painter coordinates, so the bar and the tick keep their
        // shape at any size. With a 16 px side, x = 0.5 is 8 px from the left edge.
        const auto at = [&](qreal x, qreal y) { return QPointF(body.left() + x * side, body.top() + y * side); };
        if (partly) {
            painter->drawLine(at(0.28, 0.5), at(0.72, 0.5));
        } else {
            QPainterPath tick;
            tick.moveTo(at(0.27, 0.52));
            tick.lineTo(at(0.43, 0.68));
            tick.lineTo(at(0.74, 0.34));
            painter->drawPath(tick);
        }
    } else {
        QColor fill = Theme::field().resolve();
        // The cards' hairline is too faint to find a box by: the secondary text
        // tone, lighter.
        QColor outline = namedColor(NamedColor::SecondaryText).resolve();
        outline.setAlphaF(outline.alphaF() * (pressed ? 0.75f : 0.5f));
        if (!enabled) {
            fill.setAlphaF(fill.alphaF() * 0.5f);
            outline.setAlphaF(outline.alphaF() * 0.45f);
        }
        KitPaint::roundedPanel(*painter, body, radius, fill, outline);
    }
    // The ring's 2 px stroke is centred 1.5 px outside the box and so covers 0.5 to 2.5 px beyond
    // it, leaving a thin gap. It reaches past the rectangle passed in, unlike the field's ring,
    // which lies inside.
    if (option->state & QStyle::State_HasFocus && enabled) {
        QColor ring = namedColor(NamedColor::Blue).resolve();
        ring.setAlphaF(0.5f);
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(body.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
    painter->restore();
}

// Where a scroll bar's capsule lies along `length` pixels, as (start, size).
std::pair<int, int> scrollThumbSpan(const QStyleOptionSlider &bar, int length)
{
    // Widened before subtracting, because the distance between two int limits can exceed an int.
    const qint64 range = qint64(bar.maximum) - qint64(bar.minimum);
    int size = length;
    if (range > 0) {
        const qint64 page = std::max(1, bar.pageStep);
        // The capsule takes the share of the bar that one page has of the whole content. With
        // limits 0 to 300, a page of 100 and 200 px of bar, that is 100 * 200 / 400 = 50 px. With
        // nothing to scroll it keeps the full length.
        size = int(std::clamp<qint64>(page * length / (range + page), 0, length));
    }
    // A long document would give a sliver: a range of 9900 with a page of 100 on 200 px yields 2
    // px, raised here to 28. The inner min lowers that floor to the bar's own length on very short
    // bars, since std::clamp needs its lower bound not to exceed the upper.
    size = std::clamp(size, std::min(KitStyle::scrollThumbMinimum, length), length);
    // The travel is the length left over beside the capsule, so the capsule's end stays within the
    // bar. In the 50 px example, position 150 of 300 lies halfway along the 150 px of travel, at
    // 75.
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - size,
                                                      bar.upsideDown);
    return {start, size};
}

// Paints the capsule and nothing else, which is why the bar has no track. A disabled bar, or one
// with nothing to scroll, stays blank.
void paintScrollBar(QPainter *painter, const QStyleOptionSlider &bar, const QRect &thumb)
{
    const bool enabled = bar.state & QStyle::State_Enabled;
    if (!enabled || bar.maximum <= bar.minimum || thumb.isEmpty())
        return;
    // True when the capsule itself is the active part and is under the pointer or held. A drag can
    // leave the bar, ending the hover, so the breadth below tests both flags. Hovering over the
    // groove widens the capsule but leaves its resting shade.
    const bool active = (bar.activeSubControls & QStyle::SC_ScrollBarSlider)
                        && (bar.state & (QStyle::State_MouseOver | QStyle::State_Sunken));
    const bool dragged = (bar.activeSubControls & QStyle::SC_ScrollBarSlider) && (bar.state & QStyle::State_Sunken);
    const bool hovered = bar.state & QStyle::State_MouseOver;
    const qreal breadth = hovered || active ? KitStyle::scrollThumbHovered : KitStyle::scrollThumb;
    QColor fill = namedColor(NamedColor::SecondaryText).resolve();
    fill.setAlphaF(fill.alphaF() * (dragged ? 0.8f : active ? 0.65f : 0.45f));
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRectF area(thumb);
    // Centred across the bar, 2 px from the ends along it.
    const QRectF capsule = horizontal
                               ? QRectF(area.left() + 2, area.center().y() - breadth / 2, area.width() - 4, breadth)
                               : QRectF(area.center().x() - breadth / 2, area.top() + 2, breadth, area.height() - 4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(capsule, breadth / 2, breadth / 2);
    painter->restore();
}

} // namespace

// QProxyStyle takes ownership of the Fusion style created here.
KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

// Runs when Qt prepares a widget for this style. The base style goes first so that the font and
// palette set here are not overwritten by its own polishing.
void KitStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)) {
        widget->setFont(KitFont::font(FieldStyle::fontSize));
        // Makes Qt repaint the widget when the pointer enters or leaves it.
        widget->setAttribute(Qt::WA_Hover);
    }
    // The text part of a spin box or an editable combo box shows the field's
    // surface through it.
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // The parent check limits this to embedded editors; a line edit standing alone keeps its
        // own background and frame.
        if (qobject_cast<QAbstractSpinBox *>(edit->parentWidget()) || qobject_cast<QComboBox *>(edit->parentWidget())) {
            QPalette p = edit->palette();
            p.setColor(QPalette::Base, Qt::transparent);
            edit->setPalette(p);
            edit->setFrame(false);
        }
    }
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    // Check marks in item views share the painter with real check boxes, which is why it works
    // from the option's rectangle and not from a widget.
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) {
        paintCheckBox(painter, option, option->rect);
        return;
    }
    // A check box's focus shows as the ring around its box (drawn with it),
    // not as a frame around its label.
    if (element == PE_FrameFocusRect && qobject_cast<const QCheckBox *>(widget))
        return;
    // The corner between two scroll bars shows what lies under it, as the bars do.
    if (element == PE_PanelScrollAreaCorner)
        return;
    // The frame of a spin box's or combo box's line edit is the field itself.
    if (element == PE_PanelLineEdit && widget && widget->parentWidget()
        && (qobject_cast<const QAbstractSpinBox *>(widget->parentWidget())
            || qobject_cast<const QComboBox *>(widget->parentWidget())))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const bool enabled = option->state & State_Enabled;
    if (control == CC_ComboBox) {
        paintField(painter, option);
        paintChevron(painter, subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget), QStringLiteral("chevron.down"),
                     enabled);
        return;
    }
    if (control == CC_SpinBox) {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        paintField(painter, option);
        // The field is painted in any case; the separator and chevrons need the spin box option,
        // so they are left out when the cast fails or the spin box has no buttons.
        if (spin && spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
            const QRect up = subControlRect(CC_SpinBox, option, SC_SpinBoxUp, widget);
            const QRect down = subControlRect(CC_SpinBox, option, SC_SpinBoxDown, widget);
            painter->save();
            QColor line = Theme::border().resolve();
            painter->setPen(QPen(line, 1));
            // The half pixel centres the 1 px line on the first pixel column of the buttons.
            // QRect::bottom() is the last row inside the rectangle, so 5 at the top and 4 at the
            // bottom leave about equal margins.
            painter->drawLine(QPointF(up.left() + 0.5, option->rect.top() + 5), QPointF(up.left() + 0.5, option->rect.bottom() - 4));
            painter->restore();
            // A chevron also fades when stepping that way is impossible, such as up at the
            // maximum.
            const bool upOn = enabled && (spin->stepEnabled & QAbstractSpinBox::StepUpEnabled);
            const bool downOn = enabled && (spin->stepEnabled & QAbstractSpinBox::StepDownEnabled);
            // Trimming 3 px from the outer side of each half moves its chevron 1.5 px towards the
            // middle, so the two sit closer as a pair.
            paintChevron(painter, up.adjusted(0, 3, 0, 0), QStringLiteral("chevron.up"), upOn, 10);
            paintChevron(painter, down.adjusted(0, 0, 0, -3), QStringLiteral("chevron.down"), downOn, 10);
        }
        return;
    }
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            paintScrollBar(painter, *bar, subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget));
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Returns the rectangles of a control's parts, for the painting above and for Qt's own placement
// and mouse handling. Parts not handled here fall through to the base style.
QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                               const QWidget *widget) const
{
    const QRect r = option->rect;
    if (control == CC_ComboBox) {
        switch (subControl) {
        case SC_ComboBoxArrow:
            // In a box 100 px wide starting at 0 the arrow covers 74 to 95, leaving 4 px free on
            // the right. The edit field below ends where the arrow begins, so both use buttonWidth
            // plus 4.
            return QRect(r.right() - buttonWidth - 3, r.top(), buttonWidth, r.height());
        case SC_ComboBoxEditField:
            return QRect(r.left() + FieldStyle::horizontalInset, r.top() + 2,
                         r.width() - FieldStyle::horizontalInset - buttonWidth - 4, r.height() - 4);
        case SC_ComboBoxFrame:
            return r;
        default:
            break;
        }
    }
    if (control == CC_SpinBox) {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        const bool buttons = !spin || spin->buttonSymbols != QAbstractSpinBox::NoButtons;
        // Without buttons the column shrinks to nothing, so the edit field gains its width and
        // both button rectangles are null.
        const int column = buttons ? buttonWidth : 0;
        const int half = r.height() / 2;
        switch (subControl) {
        case SC_SpinBoxUp:
            return buttons ? QRect(r.right() - column + 1, r.top(), column, half) : QRect();
        case SC_SpinBoxDown:
            // The lower button takes what the halving leaves over: a height of 31 splits into 15
            // and 16, with no dead row at the bottom.
            return buttons ? QRect(r.right() - column + 1, r.top() + half, column, r.height() - half) : QRect();
        case SC_SpinBoxEditField:
            return QRect(r.left() + FieldStyle::horizontalInset, r.top() + 2,
                         r.width() - FieldStyle::horizontalInset - column - 4, r.height() - 4);
        case SC_SpinBoxFrame:
            return r;
        default:
            break;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            // No arrows: the groove is the whole bar, the pages lie either side
            // of the capsule.
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? r.width() : r.height();
            const auto [start, size] = scrollThumbSpan(*bar, length);
            // Turns a stretch along the bar into a rectangle across its full breadth, so the
            // clickable slider is wider than the painted capsule.
            const auto along = [&](int from, int extent) {
                return horizontal ? QRect(r.left() + from, r.top(), extent, r.height())
                                  : QRect(r.left(), r.top() + from, r.width(), extent);
            };
            switch (subControl) {
            case SC_ScrollBarGroove:
                return r;
            case SC_ScrollBarSlider:
                return along(start, size);
            case SC_ScrollBarSubPage:
                return along(0, start);
            case SC_ScrollBarAddPage:
                // Page before, capsule and page after cover the bar without gap or overlap: 0 to
                // 75, 75 to 125 and 125 to 200 in a 200 px bar with a 50 px capsule starting at
                // 75.
                return along(start + size, length - start - size);
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine:
            case SC_ScrollBarFirst:
            case SC_ScrollBarLast:
                // Null rectangles give the arrow buttons no area to paint or click.
                return QRect();
            default:
                break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // The minimum slider length is the one scrollThumbSpan enforces, so code that asks the style
    // for it agrees with the capsule on screen.
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return checkBoxSize;
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return scrollThumbMinimum;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    // The focus ring goes around the box, drawn with it.
    if (element == SE_CheckBoxFocusRect)
        return subElementRect(SE_CheckBoxIndicator, option, widget);
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                 const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ComboBox || type == CT_SpinBox) {
        // Computed on the first call and kept for the rest of the run; later calls do not ask
        // FieldStyle again.
        static const int fieldHeight = FieldStyle::height();
        s.setHeight(std::max(s.height(), fieldHeight));
        // Makes up for the inset at which subControlRect starts the edit field, which would
        // otherwise come out of the room for the text.
        s.setWidth(s.width() + FieldStyle::horizontalInset);
    }
    return s;
}

} // namespace OstrelApp
