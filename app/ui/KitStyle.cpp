#include "app/ui/KitStyle.h"

#include "app/ui/FieldStyle.h"
#include "app/ui/IconProvider.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>

namespace OstrelApp {

namespace {

void paintField(QPainter *painter, const QStyleOption *option)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option->state & QStyle::State_Enabled;
    QColor fill = Theme::field().resolve();
    QColor outline = Theme::border().resolve();
    if (!enabled) {
        fill.setAlphaF(fill.alphaF() * 0.5f);
        outline.setAlphaF(outline.alphaF() * 0.6f);
    }
    const QRectF body = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    KitPaint::roundedPanel(*painter, body, FieldStyle::radius, fill, outline);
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
    const QPointF centre = QRectF(box).center();
    IconProvider::shared().paint(*painter, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), symbol,
                                 color);
}

} // namespace

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void KitStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)) {
        widget->setFont(KitFont::font(FieldStyle::fontSize));
        widget->setAttribute(Qt::WA_Hover);
    }
    // The text part of a spin box or an editable combo box shows the field's
    // surface through it.
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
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
        if (spin && spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
            const QRect up = subControlRect(CC_SpinBox, option, SC_SpinBoxUp, widget);
            const QRect down = subControlRect(CC_SpinBox, option, SC_SpinBoxDown, widget);
            painter->save();
            QColor line = Theme::border().resolve();
            painter->setPen(QPen(line, 1));
            painter->drawLine(QPointF(up.left() + 0.5, option->rect.top() + 5), QPointF(up.left() + 0.5, option->rect.bottom() - 4));
            painter->restore();
            const bool upOn = enabled && (spin->stepEnabled & QAbstractSpinBox::StepUpEnabled);
            const bool downOn = enabled && (spin->stepEnabled & QAbstractSpinBox::StepDownEnabled);
            paintChevron(painter, up.adjusted(0, 3, 0, 0), QStringLiteral("chevron.up"), upOn, 10);
            paintChevron(painter, down.adjusted(0, 0, 0, -3), QStringLiteral("chevron.down"), downOn, 10);
        }
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                               const QWidget *widget) const
{
    const QRect r = option->rect;
    if (control == CC_ComboBox) {
        switch (subControl) {
        case SC_ComboBoxArrow:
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
        const int column = buttons ? buttonWidth : 0;
        const int half = r.height() / 2;
        switch (subControl) {
        case SC_SpinBoxUp:
            return buttons ? QRect(r.right() - column + 1, r.top(), column, half) : QRect();
        case SC_SpinBoxDown:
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
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                 const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ComboBox || type == CT_SpinBox) {
        static const int fieldHeight = FieldStyle::height();
        s.setHeight(std::max(s.height(), fieldHeight));
        s.setWidth(s.width() + FieldStyle::horizontalInset);
    }
    return s;
}

} // namespace OstrelApp
