#pragma once

// A figure with its caption and an icon badge, on a card surface of its own;
// used in grids of figures. The caption stays on one line and is cut when long.

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class ElidedLabel;
class IconBadge;
class TextLabel;

class StatTile : public QWidget
{
    Q_OBJECT

public:
    StatTile(const QString &title, const QString &value, const QString &icon, DynamicColor tint,
             QWidget *parent = nullptr);

    void setValue(const QString &value);
    TextLabel *valueLabel() const { return m_value; }
    ElidedLabel *titleLabel() const { return m_title; }
    IconBadge *badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconBadge *m_badge;
    TextLabel *m_value;
    ElidedLabel *m_title;
};

} // namespace OstrelApp
