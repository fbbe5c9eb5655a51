#pragma once

// The settings and tools of this computer and of the whole program: the login
// item, keep-awake, reopening the setup wizard, the local model server's
// address with a trial answer, the tunnel and its tool, the ports and time
// limits, the desktop's keyring and notifications, the data and log folders,
// and, for the current account, how long its conversations are kept and their
// clearing; then the backup, reset and support cards. The address, the path,
// the numbers and the retention edit the working copies under the save bar;
// a number that breaks its rule shows the rule beside its field and never
// reaches the working copy.

#include "app/pages/System/SystemNumbers.h"
#include "app/ui/PageScaffold.h"

#include <QMap>

#include <optional>

class QLineEdit;

namespace OstrelApp {

class AppModel;

class BackupCard;
class ElidedLabel;
class KeepAwakeCard;
class KitButton;
class ResetCard;
class Spinner;
class StatusPill;
class Stepper;
class SupportCard;
class Switch;
class TextLabel;

class SystemPage final : public PageScaffold
{
    Q_OBJECT

public:
    using Field = SystemNumbers::Field;

    explicit SystemPage(AppModel &model, QWidget *parent = nullptr);
    // The fields' own signals (a focus leaving as the page goes) no longer reach it.
    ~SystemPage() override;

    Switch *loginItemSwitch() const { return m_loginItem; }
    TextLabel *loginItemHelp() const { return m_loginHelp; }
    StatusPill *keepAwakePill() const { return m_keepAwakePill; }
    KitButton *wizardButton() const { return m_wizard; }
    KeepAwakeCard *keepAwakeCard() const { return m_keepAwakeCard; }
    QLineEdit *modelServerField() const { return m_modelServer; }
    TextLabel *modelServerRule() const { return m_modelServerRule; }
    StatusPill *modelPill() const { return m_modelPill; }
    StatusPill *chinesePill() const { return m_chinesePill; }
    KitButton *smokeButton() const { return m_smoke; }
    TextLabel *smokeResult() const { return m_smokeResult; }
    bool isTesting() const { return m_testing; }
    TextLabel *tunnelStateLabel() const { return m_tunnelState; }
    ElidedLabel *toolLine() const { return m_tool; }
    KitButton *restartTunnelButton() const { return m_restartTunnel; }
    KitButton *healthButton() const { return m_healthCheck; }
    QLineEdit *numberField(Field field) const { return m_numbers.value(field); }
    TextLabel *numberRule(Field field) const { return m_rules.value(field); }
    QLineEdit *cloudflaredField() const { return m_cloudflared; }
    StatusPill *keyringPill() const { return m_keyringPill; }
    StatusPill *notificationsPill() const { return m_notificationsPill; }
    ElidedLabel *logFolderLine() const { return m_logFolder; }
    KitButton *openLogsButton() const { return m_openLogs; }
    Stepper *retentionStepper() const { return m_retention; }
    TextLabel *retentionHelp() const { return m_retentionHelp; }
    KitButton *openFolderButton() const { return m_openFolder; }
    KitButton *clearButton() const { return m_clear; }
    BackupCard *backupCard() const { return m_backup; }
    ResetCard *resetCard() const { return m_reset; }
    SupportCard *supportCard() const { return m_support; }

    // The retention row's help for the value shown.
    static QString retentionHelpText(int days);

private:
    QWidget *makePowerCard();
    QWidget *makeModelCard();
    QWidget *makeTunnelCard();
    QWidget *makeAdvancedCard();
    QWidget *makeDesktopCard();
    QWidget *makeDataCard();
    QWidget *numberField(Field field, int width, bool seconds);
    void numberEdited(Field field);
    void applyNumber(Field field);
    void modelServerEdited();
    void runSmokeTest();
    void readKeyring();
    void refresh();
    void refreshNumbers();

    AppModel &m_model;
    Switch *m_loginItem = nullptr;
    TextLabel *m_loginHelp = nullptr;
    StatusPill *m_keepAwakePill = nullptr;
    KitButton *m_wizard = nullptr;
    KeepAwakeCard *m_keepAwakeCard = nullptr;
    QLineEdit *m_modelServer = nullptr;
    TextLabel *m_modelServerRule = nullptr;
    StatusPill *m_modelPill = nullptr;
    StatusPill *m_chinesePill = nullptr;
    KitButton *m_smoke = nullptr;
    Spinner *m_smokeSpinner = nullptr;
    TextLabel *m_smokeResult = nullptr;
    bool m_testing = false;
    TextLabel *m_tunnelState = nullptr;
    ElidedLabel *m_tool = nullptr;
    KitButton *m_restartTunnel = nullptr;
    KitButton *m_healthCheck = nullptr;
    QMap<Field, QLineEdit *> m_numbers;
    QMap<Field, TextLabel *> m_rules;
    QLineEdit *m_cloudflared = nullptr;
    StatusPill *m_keyringPill = nullptr;
    StatusPill *m_notificationsPill = nullptr;
    ElidedLabel *m_logFolder = nullptr;
    KitButton *m_openLogs = nullptr;
    Stepper *m_retention = nullptr;
    TextLabel *m_retentionHelp = nullptr;
    KitButton *m_openFolder = nullptr;
    KitButton *m_clear = nullptr;
    TextLabel *m_clearResult = nullptr;
    BackupCard *m_backup = nullptr;
    ResetCard *m_reset = nullptr;
    SupportCard *m_support = nullptr;
};

} // namespace OstrelApp
