#pragma once

// The change of a figure against the previous period: an arrow, the size of the
// change and "較" with the period's name, or the name and "無資料" when there is
// nothing to compare with. Always in the secondary tone: a change is neither good
// nor bad here. Compact badges have no capsule behind them.

#include <QWidget>

#include <optional>

namespace OstrelApp {

class IconView;
class TextLabel;

class ChangeBadge final : public QWidget
{
    Q_OBJECT

public:
    ChangeBadge(std::optional<double> change, const QString &label, bool compact, QWidget *parent = nullptr);

    // Shows another change (or none) against the period of that name.
    void setChange(std::optional<double> change, const QString &label);

    // The symbol for a change: up above 0.0005, down below −0.0005, else equal.
    static QString symbolFor(double change);
    // |change| × 100 with one decimal below 10 %, without one from there, and "%".
    static QString amountText(double change);

    // The whole badge as one line of text (tests and the accessible name).
    QString text() const;
    QString symbol() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_compact;
    TextLabel *m_none = nullptr;
    IconView *m_icon = nullptr;
    TextLabel *m_amount = nullptr;
    TextLabel *m_versus = nullptr;
};

} // namespace OstrelApp
