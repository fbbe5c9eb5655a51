#pragma once

// The wizard's last step: the user sends a real message from a phone, and the
// step shows it as soon as it has been handled: the customer's text, the reply
// that went out, how it was classified, how long it took and whether the reply
// was free.

#include <QWidget>

namespace OstrelApp {

class AppModel;
class Bubble;
class SetupWizardView;
class StatusPill;
class TextLabel;
class WaitingRow;

class LiveTestStep final : public QWidget
{
public:
    explicit LiveTestStep(SetupWizardView &wizard, QWidget *parent = nullptr);

    WaitingRow *waiting() const { return m_waiting; }
    QWidget *result() const { return m_result; }
    Bubble *customerBubble() const { return m_customer; }
    Bubble *replyBubble() const { return m_reply; }
    StatusPill *outcomePill() const { return m_pill; }
    TextLabel *elapsedText() const { return m_elapsed; }
    TextLabel *deliveryText() const { return m_delivery; }

private:
    void refresh();

    AppModel &m_app;
    WaitingRow *m_waiting;
    QWidget *m_result;
    Bubble *m_customer;
    Bubble *m_reply;
    StatusPill *m_pill;
    TextLabel *m_elapsed;
    TextLabel *m_delivery;
};

} // namespace OstrelApp
