#pragma once

// The wizard's second step: whether this computer can serve as the shop's AI
// assistant (the system, the local model server and a trial answer, Traditional
// Chinese in that answer, the tunnel tool, the keyring, the notification service
// and a tray), what the desktop will ask for later, and the button that asks for
// notifications now. Nothing here blocks the wizard; every row only informs. The
// checks that take time run when the step is shown, off the GUI thread.

#include "app/wizard/EnvironmentProbe.h"
#include "core/platform/Notifier.h"

#include <QWidget>

#include <optional>

class QLineEdit;

namespace OstrelApp {

class AppModel;
class CheckRow;
class IconBadge;
class KitButton;
class SetupWizardView;
class TextLabel;

// The setting that mends a failed check, under its row: a field with the
// current value and a button that applies it and checks again.
class SettingFix final : public QWidget
{
public:
    SettingFix(const QString &name, const QString &placeholder, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    KitButton *apply() const { return m_apply; }
    TextLabel *error() const { return m_error; }
    // A refused value's reason; empty hides it.
    void showError(const QString &text);

private:
    QLineEdit *m_field;
    KitButton *m_apply;
    TextLabel *m_error;
};

class EnvironmentStep final : public QWidget
{
public:
    // What the probes found; screenshot mode presets them.
    struct Probes
    {
        std::optional<EnvironmentProbe::SystemFacts> system;
        std::optional<EnvironmentProbe::KeyringState> keyring;
        std::optional<EnvironmentProbe::SmokeOutcome> smoke;
        std::optional<bool> tray;
    };

    explicit EnvironmentStep(SetupWizardView &wizard, QWidget *parent = nullptr);
    EnvironmentStep(SetupWizardView &wizard, Probes preset, QWidget *parent = nullptr);
    // What screenshot mode shows: a fixed computer on which every check passes.
    static Probes demonstrationProbes();

    // The notifications row's status text for a permission state.
    static QString notificationLabel(Ostrel::Notifier::Status status);
    // Where the tunnel tool was looked for, in one short line: the configured
    // file, then the places searched (PATH named, its folders not listed).
    static QString placesLooked(const QString &configuredPath);

    CheckRow *systemRow() const { return m_system; }
    CheckRow *modelRow() const { return m_model; }
    CheckRow *chineseRow() const { return m_chinese; }
    CheckRow *tunnelToolRow() const { return m_tool; }
    CheckRow *keyringRow() const { return m_keyring; }
    CheckRow *notifierRow() const { return m_notifier; }
    CheckRow *trayRow() const { return m_tray; }
    KitButton *notificationButton() const { return m_notifyButton; }
    TextLabel *notificationStatus() const { return m_notifyStatus; }
    IconBadge *notificationBadge() const { return m_notifyBadge; }
    const Probes &probes() const { return m_probes; }

    // The notification button's action: ask, then read the permission again.
    void requestNotifications();
    // Where the model server check failed: its address, stored and checked again.
    SettingFix *modelServerFix() const { return m_modelFix; }
    void applyModelServer();
    // Where no tunnel tool was found: its path, stored and looked for again.
    SettingFix *cloudflaredFix() const { return m_toolFix; }
    void applyCloudflaredPath();

private:
    void build();
    void startProbes();
    void refresh();

    SetupWizardView &m_wizard;
    AppModel &m_app;
    Probes m_probes;
    CheckRow *m_system = nullptr;
    CheckRow *m_model = nullptr;
    CheckRow *m_chinese = nullptr;
    CheckRow *m_tool = nullptr;
    CheckRow *m_keyring = nullptr;
    CheckRow *m_notifier = nullptr;
    CheckRow *m_tray = nullptr;
    IconBadge *m_notifyBadge = nullptr;
    TextLabel *m_notifyStatus = nullptr;
    KitButton *m_notifyButton = nullptr;
    SettingFix *m_modelFix = nullptr;
    SettingFix *m_toolFix = nullptr;
};

} // namespace OstrelApp
