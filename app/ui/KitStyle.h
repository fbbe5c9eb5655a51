#pragma once

// Fusion with the kit's field look on the controls the views take from Qt as
// they are: combo boxes and spin boxes sit on the same 8 px rounded
// `Theme.field` surface with the 1 px `Theme.border` outline as text fields, in
// the field's height and type, with the kit's chevrons instead of Fusion's
// bevelled arrows, in both appearances (colours are read at paint time).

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

    // The width of a spin box's column of arrows, and of a combo box's chevron.
    static constexpr int buttonWidth = 22;
};

} // namespace OstrelApp
