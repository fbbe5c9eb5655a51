#pragma once

// A tinted hint box: a symbol and one or more sentences that wrap, on the tint
// at 8 % inside a 18 % outline. `Callout::failure` is the red one that shows a
// failure text verbatim.

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class IconView;
class TextLabel;

class Callout : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal radius = 9;
    static constexpr qreal fillOpacity = 0.08;
    static constexpr qreal outlineOpacity = 0.18;

    Callout(const QString &text, const QString &icon, DynamicColor tint, QWidget *parent = nullptr);
    // The failure of an operation, in red with "xmark.octagon.fill".
    static Callout *failure(const QString &text, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    const DynamicColor &tint() const { return m_tint; }
    TextLabel *textLabel() const { return m_text; }
    IconView *icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_tint;
    IconView *m_icon;
    TextLabel *m_text;
};

} // namespace OstrelApp
