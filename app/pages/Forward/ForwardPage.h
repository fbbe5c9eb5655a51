#pragma once

// The current account's webhook forwarding: the other services' addresses that
// get a copy of every webhook LINE sends, with each one's counters, last result
// and a signed test; the address LINE had before this system took over, offered
// once; the keywords left to the other service; whether new friends still get
// the welcome; and the alert after repeated failures. Everything but the
// dismissal of the found address edits the working copy under the save bar; the
// forwarder works from what was saved, which is why each address says whether
// it is saved yet. The warning that forwarding runs only while this computer is
// awake and online is always shown.

#include "app/ui/PageScaffold.h"
#include "app/ui/DynamicColor.h"
#include "core/server/ForwardAttemptResult.h"
#include "core/server/ForwardTargetStatus.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <optional>

class QLineEdit;

namespace OstrelApp {

class AppModel;

class Callout;
class Card;
class ElidedLabel;
class FilledPanel;
class ForwardUrlRow;
class KitButton;
class SegmentedControl;
class StatusPill;
class Stepper;
class Switch;
class TagEditor;
class TextLabel;

class ForwardPage final : public PageScaffold
{
    Q_OBJECT

public:
    explicit ForwardPage(AppModel &model, QWidget *parent = nullptr);

    QWidget *accountNote() const { return m_noteBox; }
    Callout *accountNoteCallout() const { return m_note; }
    FilledPanel *powerWarning() const { return m_power; }
    StatusPill *keepAwakePill() const { return m_keepAwakePill; }
    KitButton *keepAwakeButton() const { return m_keepAwakeButton; }
    StatusPill *loginItemPill() const { return m_loginPill; }
    Card *detectedCard() const { return m_detected; }
    TextLabel *detectedAddress() const { return m_detectedAddress; }
    KitButton *acceptDetectedButton() const { return m_acceptDetected; }
    KitButton *dismissDetectedButton() const { return m_dismissDetected; }
    Card *urlsCard() const { return m_urlsCard; }
    QList<ForwardUrlRow *> urlRows() const { return m_rows; }
    TextLabel *emptyUrls() const { return m_empty; }
    QLineEdit *addField() const { return m_add; }
    KitButton *addButton() const { return m_addButton; }
    QWidget *addErrorLine() const { return m_addErrorLine; }
    TextLabel *addErrorText() const { return m_addErrorText; }
    TagEditor *keywordEditor() const { return m_keywords; }
    SegmentedControl *matchPicker() const { return m_match; }
    TextLabel *matchCaption() const { return m_matchCaption; }
    Switch *welcomeSwitch() const { return m_welcome; }
    Switch *alertSwitch() const { return m_alert; }
    Stepper *alertStepper() const { return m_alertAfter; }
    QWidget *notifyHint() const { return m_notifyHint; }
    KitButton *notifySettingsButton() const { return m_notifyButton; }
    // The URL whose test runs, if any.
    const std::optional<QString> &testing() const { return m_testing; }
    const QHash<QString, Ostrel::ForwardAttemptResult> &testResults() const { return m_testResults; }

    void addURL();
    void testURL(const QString &url);

private:
    QWidget *makePowerWarning();
    Card *makeDetectedCard();
    Card *makeUrlsCard();
    Card *makeKeywordCard();
    Card *makeDivisionCard();
    Card *makeAlertCard();
    void refresh();
    void refreshRows();

    AppModel &m_model;
    // The account whose settings and tests are shown; a switch of the current
    // account starts the page's own state afresh.
    QString m_accountId;
    QWidget *m_noteBox = nullptr;
    Callout *m_note = nullptr;
    FilledPanel *m_power = nullptr;
    StatusPill *m_keepAwakePill = nullptr;
    KitButton *m_keepAwakeButton = nullptr;
    StatusPill *m_loginPill = nullptr;
    Card *m_detected = nullptr;
    TextLabel *m_detectedAddress = nullptr;
    KitButton *m_acceptDetected = nullptr;
    KitButton *m_dismissDetected = nullptr;
    Card *m_urlsCard = nullptr;
    QWidget *m_rowsBox = nullptr;
    QList<ForwardUrlRow *> m_rows;
    TextLabel *m_empty = nullptr;
    QLineEdit *m_add = nullptr;
    KitButton *m_addButton = nullptr;
    QWidget *m_addErrorLine = nullptr;
    TextLabel *m_addErrorText = nullptr;
    std::optional<QString> m_addError;
    TagEditor *m_keywords = nullptr;
    SegmentedControl *m_match = nullptr;
    TextLabel *m_matchCaption = nullptr;
    Switch *m_welcome = nullptr;
    Switch *m_alert = nullptr;
    Stepper *m_alertAfter = nullptr;
    QWidget *m_notifyHint = nullptr;
    KitButton *m_notifyButton = nullptr;
    std::optional<QString> m_testing;
    QHash<QString, Ostrel::ForwardAttemptResult> m_testResults;
};

// One forwarding address: its dot and text, the test and delete buttons, and
// the line of its saved state, counters, last result and last test. Updated in
// place as the forwarder reports.
class ForwardUrlRow final : public QWidget
{
    Q_OBJECT

public:
    struct State
    {
        QString url;
        bool saved = false;
        std::optional<Ostrel::ForwardTargetStatus> status;
        std::optional<Ostrel::ForwardAttemptResult> test;
        bool testing = false;    // this address's test runs
        bool anyTesting = false; // some address's test runs
    };

    explicit ForwardUrlRow(QWidget *parent = nullptr);

    void setState(const State &state);
    const QString &url() const { return m_url; }
    QWidget *dot() const { return m_dot; }
    ElidedLabel *address() const { return m_address; }
    KitButton *testButton() const { return m_test; }
    KitButton *deleteButton() const { return m_delete; }
    TextLabel *statusText() const { return m_status; }
    TextLabel *testText() const { return m_testText; }
    DynamicColor dotColor() const;

    // The status line's text without the test (tests and the row itself).
    static QString statusLine(const State &state, const QDateTime &now);

protected:
    void paintEvent(QPaintEvent *event) override;

Q_SIGNALS:
    void testClicked();
    void deleteClicked();

private:
    QString m_url;
    QWidget *m_dot;
    ElidedLabel *m_address;
    KitButton *m_test;
    QWidget *m_testSpinner;
    KitButton *m_delete;
    TextLabel *m_status;
    TextLabel *m_testText;
};

} // namespace OstrelApp
