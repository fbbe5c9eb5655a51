#pragma once

// The current account's connection to its LINE Official Account: which account
// this is (with two or more), the bot and its quota once verified, the channel
// credentials saved into the keyring only after LINE accepted them, the public
// webhook address and its registration at LINE with the console checklist, the
// owners told of hand-offs, and the digest and alert settings. The notification
// targets and the notification cards edit the working copy under the save bar;
// the credentials never enter the settings.

#include "app/ui/PageScaffold.h"

#include <QPointer>

#include <optional>

class QPlainTextEdit;

namespace OstrelApp {

class AppModel;

class AccountRuntime;
class Callout;
class Card;
class ChecklistItem;
class CopyButton;
class CredentialField;
class ElidedLabel;
class FlowLayout;
class GrowingTextEdit;
class IconView;
class KitButton;
class LineSyncState;
class ManualChecklistItem;
class NotificationsCard;
class QuotaRow;
class Spinner;
class StatusPill;
class TextLabel;

class LinePage final : public PageScaffold
{
    Q_OBJECT

public:
    struct Message
    {
        QString text;
        bool ok = false;
    };

    explicit LinePage(AppModel &model, QWidget *parent = nullptr);

    static DynamicColor syncColor(const LineSyncState &state);
    // The chip of a notification target, valid or not.
    static QString targetChipText(const QString &userId, const QHash<QString, QString> &displayNames);
    static QString invalidChipText(const QString &entry);

    Callout *accountHint() const { return m_hint; }
    QWidget *botBlock() const { return m_botBlock; }
    QuotaRow *quotaRow() const { return m_quotaRow; }
    Callout *chatModeNote() const { return m_chatNote; }
    CredentialField *secretField() const { return m_secret; }
    // "Channel secret 不正確", shown while LINE's test request fails its signature.
    Callout *secretRejectedCallout() const { return m_secretRejected; }
    CredentialField *tokenField() const { return m_token; }
    KitButton *clearButton() const { return m_clear; }
    KitButton *saveButton() const { return m_save; }
    QWidget *outcomeLine() const { return m_outcome; }
    TextLabel *outcomeText() const { return m_outcomeText; }
    const std::optional<Message> &message() const { return m_message; }
    bool isBusy() const { return m_busy; }
    ElidedLabel *webhookAddress() const { return m_address; }
    CopyButton *copyAddress() const { return m_copy; }
    TextLabel *addressPending() const { return m_addressPending; }
    StatusPill *syncPill() const { return m_syncPill; }
    KitButton *resyncButton() const { return m_resync; }
    ChecklistItem *webhookStep() const { return m_webhookStep; }
    ManualChecklistItem *responseStep() const { return m_responseStep; }
    GrowingTextEdit *targetsEditor() const { return m_targets; }
    QWidget *targetChips() const { return m_chips; }
    NotificationsCard *notificationsCard() const { return m_notifications; }

    // The save button's action (when it is enabled).
    void saveAndVerify();

private:
    Card *makeAccountCard();
    Card *makeWebhookCard();
    Card *makeNotifyCard();
    void refresh();
    void refreshHint();
    void refreshBot();
    void refreshControls();
    void refreshChips();

    AppModel &m_model;
    QWidget *m_hintBox = nullptr;
    Callout *m_hint = nullptr;
    QString m_hintKey;
    QWidget *m_botBlock = nullptr;
    QString m_botKey;
    QuotaRow *m_quotaRow = nullptr;
    Callout *m_chatNote = nullptr;
    CredentialField *m_secret = nullptr;
    Callout *m_secretRejected = nullptr;
    QWidget *m_secretRejectedRow = nullptr;
    CredentialField *m_token = nullptr;
    QWidget *m_outcome = nullptr;
    IconView *m_outcomeIcon = nullptr;
    TextLabel *m_outcomeText = nullptr;
    KitButton *m_clear = nullptr;
    KitButton *m_save = nullptr;
    Spinner *m_spinner = nullptr;
    ElidedLabel *m_address = nullptr;
    CopyButton *m_copy = nullptr;
    QWidget *m_addressBox = nullptr;
    TextLabel *m_addressPending = nullptr;
    StatusPill *m_syncPill = nullptr;
    KitButton *m_resync = nullptr;
    ChecklistItem *m_webhookStep = nullptr;
    ManualChecklistItem *m_responseStep = nullptr;
    GrowingTextEdit *m_targets = nullptr;
    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    QStringList m_shownChips;
    NotificationsCard *m_notifications = nullptr;
    std::optional<Message> m_message;
    bool m_busy = false;
};

} // namespace OstrelApp
