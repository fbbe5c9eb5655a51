#pragma once

// A read-only row of a card: an optional symbol and a caption at the left, the
// value (a text, a pill, a button) at the right, at least 16 px apart. When both
// do not fit the value is cut: the caption keeps its whole text and the gap its
// 16 px.

#include <QWidget>

namespace OstrelApp {

class ElidedLabel;
class IconView;

class InfoRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumGap = 16;

    // A row whose value is a widget of the caller's.
    InfoRow(const QString &label, const QString &icon, QWidget *value, QWidget *parent = nullptr);
    // A row whose value is a text in the row's 13 px type.
    InfoRow(const QString &label, const QString &icon, const QString &value, QWidget *parent = nullptr);

    ElidedLabel *label() const { return m_label; }
    IconView *icon() const { return m_icon; }
    QWidget *value() const { return m_value; }

private:
    ElidedLabel *m_label = nullptr;
    IconView *m_icon = nullptr;
    QWidget *m_value = nullptr;
};

} // namespace OstrelApp
