#pragma once

// The month's LINE message quota of the broadcast page's account as the
// broadcast engine counts it: limit and plan, used, the reserve for everyday
// messages, what remains and what broadcasts may take (less what the account's
// sends under way will still take). The refresh button asks the page to read
// LINE again; the reserve's two settings are stored the moment they change.

#include "app/ui/Card.h"
#include "app/ui/Stepper.h"
#include "app/ui/TextLabel.h"
#include "app/ui/KitButton.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "core/broadcast/QuotaBudget.h"

#include <optional>

#include <QPointer>

class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class KitButton;
class MeterBar;
class Spinner;
class Stepper;
class TextLabel;

class QuotaCard final : public Card
{
    Q_OBJECT

public:
    QuotaCard(AppModel &model, QWidget *parent = nullptr);

    // The host's refresh is running: the button shows a spinner.
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return m_refreshing; }
    // Redraws from the model's budget of the current account.
    void refresh();

    bool editingReserve() const { return m_editingReserve; }
    void setEditingReserve(bool open);

    static QString subtitleFor(const std::optional<Ostrel::QuotaBudget> &budget);
    // Red from 90 % used, orange from 70 %, else the LINE green.
    static DynamicColor usageColor(double fraction);

    KitButton *refreshButton() const { return m_refresh; }
    TextLabel *hint() const { return m_hint; }
    MeterBar *meter() const { return m_meter; }
    // The four figures' values, in order (used, remaining, reserve, available).
    QStringList figures() const;
    KitButton *reserveToggle() const { return m_reserveToggle; }
    Stepper *percentStepper() const { return m_percent; }
    Stepper *minimumStepper() const { return m_minimum; }

Q_SIGNALS:
    void refreshRequested();

private:
    AppModel &m_model;
    bool m_refreshing = false;
    bool m_editingReserve = false;
    KitButton *m_refresh = nullptr;
    Spinner *m_spinner = nullptr;
    QVBoxLayout *m_content = nullptr;
    QPointer<TextLabel> m_hint;
    QPointer<MeterBar> m_meter;
    QList<QPointer<TextLabel>> m_figures;
    QPointer<KitButton> m_reserveToggle;
    QPointer<Stepper> m_percent;
    QPointer<Stepper> m_minimum;
};

} // namespace OstrelApp
