#pragma once

// What the program pushes to the shop's owners over LINE: the daily digest
// (switch, time of day, the day of the last automatic send, today's digest as it
// would go now, read off the GUI thread, and a button that sends it once) and
// the owner alerts (master switch, one switch per kind, the quota warning share
// and the cooldown). Two cards; every control edits the current account's
// working copy, which the page's save bar saves or reverts.

#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;

namespace OstrelApp {

class AppModel;
class Card;
class HourPicker;
class KitButton;
class MinutesStepper;
class Stepper;
class Switch;
class TextLabel;

class NotificationsCard final : public QWidget
{
    Q_OBJECT

public:
    static inline const QList<int> digestMinutes{0, 15, 30, 45};

    explicit NotificationsCard(AppModel &model, QWidget *parent = nullptr);

    Card *digestCard() const { return m_digestCard; }
    Card *alertsCard() const { return m_alertsCard; }
    Switch *digestSwitch() const { return m_digestOn; }
    HourPicker *digestHour() const { return m_hour; }
    QComboBox *digestMinute() const { return m_minute; }
    TextLabel *lastSent() const { return m_lastSent; }
    TextLabel *preview() const { return m_preview; }
    // Whether the preview's newest reading is still out, how many readings it
    // started and how many of them have answered (those dropped as overtaken too).
    bool isReadingPreview() const { return m_readingPreview; }
    quint64 previewReadings() const { return m_previewGeneration; }
    quint64 previewAnswers() const { return m_previewAnswers; }
    KitButton *sendButton() const { return m_send; }
    TextLabel *sendResult() const { return m_result; }
    bool isSending() const { return m_sending; }
    const std::optional<QString> &digestResult() const { return m_digestResult; }
    Switch *alertsSwitch() const { return m_alertsOn; }
    Switch *tunnelSwitch() const { return m_tunnel; }
    Switch *modelSwitch() const { return m_modelSwitch; }
    Switch *webhookSwitch() const { return m_webhook; }
    Switch *quotaSwitch() const { return m_quota; }
    Stepper *quotaPercent() const { return m_percent; }
    MinutesStepper *cooldown() const { return m_cooldown; }

private:
    void makeDigestCard();
    void makeAlertsCard();
    void sendNow();
    void refresh();
    void readPreview();

    AppModel &m_model;
    Card *m_digestCard = nullptr;
    Card *m_alertsCard = nullptr;
    Switch *m_digestOn = nullptr;
    HourPicker *m_hour = nullptr;
    QComboBox *m_minute = nullptr;
    TextLabel *m_lastSent = nullptr;
    TextLabel *m_preview = nullptr;
    KitButton *m_send = nullptr;
    TextLabel *m_result = nullptr;
    Switch *m_alertsOn = nullptr;
    Switch *m_tunnel = nullptr;
    Switch *m_modelSwitch = nullptr;
    Switch *m_webhook = nullptr;
    Switch *m_quota = nullptr;
    Stepper *m_percent = nullptr;
    MinutesStepper *m_cooldown = nullptr;
    std::optional<QString> m_digestResult;
    bool m_sending = false;
    // The account the preview shows, and the generation of its newest reading.
    QString m_previewAccount;
    quint64 m_previewGeneration = 0;
    bool m_readingPreview = false;
    quint64 m_previewAnswers = 0;
};

} // namespace OstrelApp
