#pragma once

// One tag as a tinted capsule, with a remove button ("xmark") when the chip is
// removable. The text is shown verbatim.

#include "app/ui/DynamicColor.h"

#include <QWidget>

namespace OstrelApp {

class KitButton;

class TagChip : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal fillOpacity = 0.13;
    static constexpr qreal outlineOpacity = 0.22;

    TagChip(const QString &text, DynamicColor tint, bool removable, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    KitButton *removeButton() const { return m_remove; }

Q_SIGNALS:
    void removeRequested(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    DynamicColor m_tint;
    KitButton *m_remove = nullptr;
};

} // namespace OstrelApp
