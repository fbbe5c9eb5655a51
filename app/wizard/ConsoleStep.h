#pragma once

// The wizard's fifth step: the two switches the user makes by hand in LINE's
// web consoles (the webhook, whose state LINE reports, and the response
// settings, which the user ticks), and the verification card that waits for
// the first real message after the step was entered and asks whether the phone
// got one reply or two. One reply ticks the response-settings item at once.

#include <QWidget>

namespace OstrelApp {

class AppModel;
class Callout;
class ChecklistItem;
class KitButton;
class ManualChecklistItem;
class SetupWizardView;
class TextLabel;
class WaitingRow;

class ConsoleStep final : public QWidget
{
public:
    static inline const QString responseItemKey = QStringLiteral("oaResponse");

    explicit ConsoleStep(SetupWizardView &wizard, QWidget *parent = nullptr);

    ChecklistItem *webhookItem() const { return m_webhookItem; }
    ManualChecklistItem *responseItem() const { return m_responseItem; }
    WaitingRow *waiting() const { return m_waiting; }
    QWidget *caught() const { return m_caught; }
    TextLabel *caughtSummary() const { return m_summary; }
    KitButton *oneReplyButton() const { return m_one; }
    KitButton *twoRepliesButton() const { return m_two; }
    Callout *doneCallout() const { return m_done; }
    Callout *doubleCallout() const { return m_double; }

    // The answers of the two buttons.
    void answerOneReply();
    void answerTwoReplies();

private:
    void refresh();

    SetupWizardView &m_wizard;
    AppModel &m_app;
    ChecklistItem *m_webhookItem;
    ManualChecklistItem *m_responseItem;
    WaitingRow *m_waiting;
    QWidget *m_caught;
    TextLabel *m_summary;
    KitButton *m_one;
    KitButton *m_two;
    Callout *m_done;
    Callout *m_double;
};

} // namespace OstrelApp
