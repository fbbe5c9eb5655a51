#pragma once

// A one-line label that cuts a text too long for its width with an ellipsis, in
// the middle by default (addresses and identifiers keep both ends), and asks for
// no width of its own beyond the ellipsis.

#include "app/ui/DynamicColor.h"
#include "app/ui/NamedColor.h"

#include <QWidget>

namespace OstrelApp {

class ElidedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, qreal pixels = 13, QFont::Weight weight = QFont::Normal,
                         DynamicColor color = namedColor(NamedColor::PrimaryText), QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_mode; }
    void setColor(const DynamicColor &color);
    const DynamicColor &color() const { return m_color; }
    void setAlignment(Qt::Alignment alignment);
    // The text as drawn at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    DynamicColor m_color;
    Qt::TextElideMode m_mode = Qt::ElideMiddle;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace OstrelApp
