#pragma once

// The wizard's fourth step: whether the local webhook server listens, the public
// tunnel is up and the webhook address is registered at LINE, and the button
// that starts the service. Registration is the model's; the step only reports.

#include <QWidget>

namespace OstrelApp {

class AppModel;
class Callout;
class KitButton;
class SetupWizardView;
class StatusPill;
class TextLabel;

class ConnectionStep final : public QWidget
{
public:
    explicit ConnectionStep(SetupWizardView &wizard, QWidget *parent = nullptr);

    StatusPill *serverPill() const { return m_server; }
    StatusPill *tunnelPill() const { return m_tunnel; }
    TextLabel *webhookText() const { return m_webhook; }
    Callout *doneCallout() const { return m_done; }
    Callout *progressCallout() const { return m_progress; }
    // "Channel secret 不正確", when LINE's signed test request did not verify.
    Callout *secretRejectedCallout() const { return m_secretRejected; }
    KitButton *startButton() const { return m_start; }

private:
    void refresh();

    AppModel &m_app;
    StatusPill *m_server;
    StatusPill *m_tunnel;
    TextLabel *m_webhook;
    Callout *m_done;
    Callout *m_progress;
    Callout *m_secretRejected;
    KitButton *m_start;
};

} // namespace OstrelApp
