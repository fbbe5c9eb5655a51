#pragma once

// The account's monthly message quota as LINE last reported it: a "查詢" button
// while nothing is known (it asks LINE for every account's quota), otherwise
// the use against the limit as a bar and counts, or the use alone on a plan
// without a limit, and the note that only pushes count.
//
// A limit of 0 has no share to show: its bar stays empty and neutral instead of
// reading as full, and the counts say what LINE reported.

#include "app/ui/InfoRow.h"
#include "core/line/LineQuota.h"

#include <QPointer>

#include <optional>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class KitButton;
class QuotaBar;
class TextLabel;

class QuotaRow final : public InfoRow
{
    Q_OBJECT

public:
    QuotaRow(AppModel &model, AccountRuntime &runtime, QWidget *parent = nullptr);

    // The bar's share and whether it reads as warning (orange): absent for a
    // plan without a limit.
    struct Bar
    {
        double value = 0;
        bool warning = false;
        bool neutral = false;
    };
    static std::optional<Bar> bar(const Ostrel::LineQuota &quota);
    // The counts beside the bar, or the use of a plan without a limit.
    static QString countsText(const Ostrel::LineQuota &quota);

    KitButton *queryButton() const { return m_query; }
    QuotaBar *quotaBar() const { return m_bar; }
    TextLabel *counts() const { return m_counts; }
    TextLabel *note() const { return m_note; }

private:
    void refresh();

    AppModel &m_model;
    QPointer<AccountRuntime> m_runtime;
    KitButton *m_query;
    QWidget *m_figures;
    QuotaBar *m_bar;
    TextLabel *m_counts;
    TextLabel *m_note;
};

// A 110 px progress bar of a share from 0 to 1 in a tint.
class QuotaBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barWidth = 110;

    explicit QuotaBar(QWidget *parent = nullptr);

    void show(const QuotaRow::Bar &bar);
    double value() const { return m_bar.value; }
    const QuotaRow::Bar &state() const { return m_bar; }
    // The fill's colour (the track's when neutral).
    QColor fillColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QuotaRow::Bar m_bar;
};

} // namespace OstrelApp
