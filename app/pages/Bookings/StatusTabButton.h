#pragma once

// One status tab of the bookings and quotes pages: a capsule with the label and
// the count, filled with the status colour when selected, the card surface
// edged with the border otherwise. A count of 0 shows nothing; a badge count is
// a small capsule (the status colour with white digits, or white with digits in
// the colour on the selected tab), any other count bare digits.

#include "app/ui/DynamicColor.h"

#include <QAbstractButton>

namespace OstrelApp {

class StatusTabButton final : public QAbstractButton
{
    Q_OBJECT

public:
    StatusTabButton(const QString &label, DynamicColor color, bool badge, QWidget *parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool showsBadge() const { return m_badge && m_count > 0; }
    // The number as drawn ("" for none).
    QString countText() const { return m_count > 0 ? QString::number(m_count) : QString(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    QFont countFont() const;
    qreal countWidth() const;

    QString m_label;
    DynamicColor m_color;
    bool m_badge;
    int m_count = 0;
    bool m_selected = false;
};

} // namespace OstrelApp
