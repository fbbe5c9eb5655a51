#pragma once

// The first-run setup wizard: one sheet over the main window with seven steps
// that can all be skipped, from three readiness questions and the checks of
// this computer to a live test with a real customer message. On the left a rail
// shows the progress; on the right the step's header, its body and the footer
// that moves between the steps or leaves. Both ways out save what was entered;
// only "完成設定" records the setup as completed.
//
// The wizard's own state (WizardState) lives as long as the sheet. Each step's
// body is built anew when the step is shown and follows the model and this
// state while it is there. A task a step started (a credential check, the
// environment's probes) reports into the wizard only while the wizard exists.

#include "app/wizard/WizardState.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class Callout;
class KitButton;
class TextLabel;

class SetupWizardView final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 820;
    static constexpr int sheetHeight = 600;
    static constexpr int stepCount = 7;
    static constexpr int consoleStep = 4;
    static constexpr int liveTestStep = 6;
    static constexpr int credentialsStep = 2;
    static constexpr int shopStep = 5;

    struct Answers
    {
        std::optional<bool> q1;
        std::optional<bool> q2;
        std::optional<bool> q3;
    };

    // Opened by the main window at step 0 without answers; screenshot mode draws
    // it at other steps with answers given.
    explicit SetupWizardView(AppModel &model, int step = 0, Answers answers = {}, QWidget *parent = nullptr);

    static const QStringList &railLabels();
    static const QStringList &titles();
    static const QStringList &subtitles();

    AppModel &model() const { return m_model; }
    const WizardState &state() const { return m_state; }
    // Changes the wizard's state; the frame and the step shown follow.
    void update(const std::function<void(WizardState &)> &change);

    int step() const { return m_state.step; }
    // The footer's navigation, with the effects on the first-webhook wait.
    void next();
    void back();
    void finish(bool completed);
    // Closes the sheet without finishing, when the model no longer asks for it.
    void dismiss();

    // "都準備好了，下一步" after three yeses on the first step, else "下一步".
    QString nextLabel() const;
    bool canAdvance() const;

    // The red note that says why the first FAQ entry was not stored, shown
    // while it holds (the shop step and the live test show it).
    Callout *faqFailureCallout(QWidget *parent);

    KitButton *laterButton() const { return m_later; }
    KitButton *backButton() const { return m_back; }
    KitButton *nextButton() const { return m_next; }
    KitButton *finishButton() const { return m_finish; }
    QWidget *body() const { return m_body.data(); }
    TextLabel *counterLabel() const { return m_counter; }
    TextLabel *titleLabel() const { return m_title; }
    QWidget *rail() const { return m_rail; }
    QScrollArea *scrollArea() const { return m_scroll; }

Q_SIGNALS:
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void setStep(int step);
    // Stores the shop step's information (the settings) and the first FAQ
    // entry when both of its fields are filled in.
    void applyShopStep();
    void showStep();
    void refreshFrame();

    AppModel &m_model;
    WizardState m_state;
    QWidget *m_rail;
    QList<QWidget *> m_railRows;
    QScrollArea *m_scroll;
    TextLabel *m_counter;
    TextLabel *m_title;
    TextLabel *m_subtitle;
    QVBoxLayout *m_content;
    QPointer<QWidget> m_body;
    KitButton *m_later;
    KitButton *m_back;
    KitButton *m_next;
    KitButton *m_finish;
    bool m_finished = false;
};

} // namespace OstrelApp
