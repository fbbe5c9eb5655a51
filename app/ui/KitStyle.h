#pragma once

// Fusion with the kit's look on the controls the views take from Qt as they
// are, in both appearances (colours are read at paint time):
// - combo boxes and spin boxes sit on the same 8 px rounded `Theme.field`
//   surface with the 1 px `Theme.border` outline as text fields, in the field's
//   height and type, with the kit's chevrons instead of Fusion's bevelled arrows;
// - check boxes are 16 px boxes rounded by 4 px: the field's surface and a
//   visible outline when clear, the brand green with a white tick when ticked
//   (a bar when partly), faded when disabled, with the kit's focus ring;
// - scroll bars are a slim grey capsule on no track and without arrows, wider
//   and darker under the pointer or while dragged.

#include <QProxyStyle>

namespace OstrelApp {

class KitStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    KitStyle();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;

    // The width of a spin box's column of arrows, and of a combo box's chevron.
    static constexpr int buttonWidth = 22;
    // A check box's box.
    static constexpr int checkBoxSize = 16;
    static constexpr qreal checkBoxRadius = 4;
    // A scroll bar's breadth, its capsule's at rest and under the pointer, and
    // the capsule's shortest length.
    static constexpr int scrollBarExtent = 12;
    static constexpr qreal scrollThumb = 6;
    static constexpr qreal scrollThumbHovered = 8;
    static constexpr int scrollThumbMinimum = 28;
};

} // namespace OstrelApp
