#pragma once

// The four-step sheet in which one broadcast is written, given an audience,
// checked against the month's quota and sent now or at a chosen time. It edits
// a working copy and writes nothing until the user saves the draft, schedules or
// starts it, always into the account it was opened for, and only while the
// stored record is still the one it was opened on. Every gate, check and text
// is the broadcast engine's, asked again whenever the copy or the account's
// published state changes. While the copy differs from what it was opened with,
// Escape, "取消", a page change, an account switch, a close or a quit ask first.

#include "app/window/PendingSheet.h"
#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastChecks.h"

#include <QDateTime>
#include <QDialog>
#include <QFuture>
#include <QPointer>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class BroadcastStep;
class KitButton;
class TextLabel;

class BroadcastEditor final : public QDialog, public PendingSheet
{
    Q_OBJECT

public:
    enum class Step { Content = 0, Audience = 1, Quota = 2, Send = 3 };
    static QString title(Step step);

    BroadcastEditor(AppModel &model, QString accountId, Ostrel::Broadcast broadcast, Step initialStep,
                    QWidget *parent = nullptr);
    ~BroadcastEditor() override;

    // The zone schedule times are read in (the desktop's; tests choose one).
    static void setZoneForTests(const std::optional<QTimeZone> &zone);
    static QTimeZone zone();

    AppModel &model() const { return m_model; }
    const QString &accountId() const { return m_accountId; }
    AccountRuntime *runtime() const;
    const Ostrel::Broadcast &broadcast() const { return m_b; }
    // Changes the working copy; everything shown follows on the next turn.
    void edit(const std::function<void(Ostrel::Broadcast &)> &change);

    Step step() const { return m_step; }
    // Moves to the step when it is this one or an earlier one, or may be entered.
    void goTo(Step step);
    void next();
    void back();
    bool canAdvance(Step step) const;
    bool canSend() const;

    // Derived values, asked anew at every call.
    Ostrel::BroadcastCheck check() const;
    QStringList issues() const;
    std::optional<Ostrel::ContentDeck> deck() const;
    QList<Ostrel::CustomerSummary> audience() const;
    QStringList tagChoices() const;
    QString confirmMessage() const;

    bool sendLater() const { return m_sendLater; }
    void setSendLater(bool later);
    // The chosen wall-clock date and time of a scheduled send, in zone(): kept
    // as picked, since a time the zone skips has no instant to hold it.
    QDate scheduleDay() const { return m_scheduleDay; }
    QTime scheduleTime() const { return m_scheduleTime; }
    void setSchedule(QDate day, QTime time);
    // The picked time as an instant, or why it cannot be one.
    struct ScheduleChoice
    {
        std::optional<QDateTime> at;
        QString error;
    };
    ScheduleChoice scheduleInstant() const;
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    bool isTesting() const { return m_testing; }
    const std::optional<QString> &testResult() const { return m_testResult; }
    QString &search() { return m_search; }
    QString &newTag() { return m_newTag; }

    // The footer's actions.
    void askToSend();
    QCoro::Task<> send();
    QCoro::Task<> saveDraft();
    QCoro::Task<> sendTest();
    // Tags everyone in the list audience (the only write before saving).
    QCoro::Task<> tagAudience(QString tag);

    bool hasEdits() const override;
    bool saveEdits() override;
    void discardEdits() override;

    QLineEdit *nameField() const { return m_name; }
    QAbstractButton *stepButton(Step step) const { return m_stepButtons.value(int(step)); }
    KitButton *cancelButton() const { return m_cancel; }
    KitButton *draftButton() const { return m_draft; }
    KitButton *backButton() const { return m_back; }
    KitButton *nextButton() const { return m_next; }
    KitButton *sendButton() const { return m_send; }
    TextLabel *errorLabel() const { return m_errorLabel; }
    BroadcastStep *stepView() const { return m_stepView; }
    // Screenshot mode: the step shown whatever its gate says.
    void showStepForSnapshot(Step step)
    {
        m_step = step;
        showStep();
    }
    // Redraws now what would be redrawn on the next turn (tests).
    void refreshNow();

public Q_SLOTS:
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRefresh();
    void refreshFrame();
    void showStep();
    // The draft as saved by "儲存草稿", worked out of the copy and the schedule
    // choice; the failure text instead when it cannot be saved.
    struct DraftPlan
    {
        std::optional<QString> failure;
        std::optional<QDateTime> scheduleAt; // reschedule at this instant
        Ostrel::Broadcast record;
    };
    DraftPlan planDraft() const;
    std::optional<QString> finishDraft(const DraftPlan &plan, const std::optional<QString> &written);

    AppModel &m_model;
    const QString m_accountId;
    Ostrel::Broadcast m_b;
    const Ostrel::Broadcast m_original;
    Step m_step;
    bool m_sendLater;
    QDate m_scheduleDay;
    QTime m_scheduleTime;
    const bool m_openedLater;
    QDate m_openedDay;
    QTime m_openedTime;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_testResult;
    bool m_testing = false;
    QString m_search;
    QString m_newTag;
    bool m_refreshPosted = false;
    bool m_discarding = false;
    bool m_isNew = false; // not stored when the editor opened

    QLineEdit *m_name = nullptr;
    QList<QAbstractButton *> m_stepButtons;
    QScrollArea *m_scroll = nullptr;
    QPointer<BroadcastStep> m_stepView;
    TextLabel *m_errorLabel = nullptr;
    KitButton *m_cancel = nullptr;
    KitButton *m_draft = nullptr;
    KitButton *m_back = nullptr;
    KitButton *m_next = nullptr;
    KitButton *m_send = nullptr;
};

// A step's view inside the editor: built once for the step, redrawn from the
// editor's copy and the account's state.
class BroadcastStep : public QWidget
{
    Q_OBJECT

public:
    explicit BroadcastStep(BroadcastEditor &editor, QWidget *parent = nullptr) : QWidget(parent), m_editor(editor) {}
    virtual void refresh() = 0;

protected:
    BroadcastEditor &m_editor;
};

} // namespace OstrelApp
