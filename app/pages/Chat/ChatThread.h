#pragma once

// The conversation of one customer of the account current when it was opened:
// the header (who, the note capsule, dialogue pills, whether the assistant
// answers, with the take-over and hand-back button), the banners of an open
// request for staff and of a pending quote request, the message list, and the
// composer in which staff reply by hand. It hears of its own account's changes
// only and updates its widgets in place (the banners and their buttons stay
// while their request does, so a press survives a change); the composer also
// follows a one-second clock. Every write goes through the model's operations,
// which run it off the GUI thread.

#include "core/booking/QuoteRequest.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QVBoxLayout;

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class CustomerNoteButton;
class KitButton;
class ReplyModeBar;
class StatusPill;
class TextLabel;
class ThreadMessageList;

class ChatThread : public QWidget
{
    Q_OBJECT

public:
    ChatThread(AppModel &model, const QString &userId, QWidget *parent = nullptr);
    ~ChatThread() override;

    const QString &userId() const { return m_userId; }
    const QString &accountId() const { return m_accountId; }
    std::optional<QDateTime> humanUntil() const;
    bool replyWindowOpen(const QDateTime &now) const;
    bool pushBlocked(const QDateTime &now) const;
    bool canSend() const;
    bool isSending() const { return m_sending; }

    // Re-reads the account's state (the model's change announcements call it).
    void refresh();
    // One tick of the composer's clock.
    void tick(const QDateTime &now);
    // The send button and Return in the text field.
    void send();

    QPlainTextEdit *composerField() const { return m_field; }
    KitButton *sendButton() const { return m_send; }
    QCheckBox *pauseSwitch() const { return m_pause; }
    ReplyModeBar *replyModeBar() const { return m_bar; }
    // The failure text shown in place of the reply-mode bar, or empty.
    QString shownSendError() const;
    ThreadMessageList *messageList() const { return m_list; }
    CustomerNoteButton *noteButton() const { return m_note; }
    KitButton *modeButton() const { return m_modeButton; }
    StatusPill *modePill() const { return m_modePill; }
    QWidget *handoffBanner() const { return m_handoffBanner; }
    QWidget *quoteBanner() const { return m_quoteBanner; }
    // The push retry key of the message being composed (null before a push).
    const QUuid &retryKey() const { return m_retryKey; }
    // A take-over or hand-back is being written.
    bool isSwitchingMode() const { return m_switchingMode; }

Q_SIGNALS:
    // A send has come back (true when the message went out).
    void sendFinished(bool sent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    void refreshHeader();
    void buildBanners();
    void refreshBanners();
    void refreshComposer(const QDateTime &now);
    void switchMode(bool human);
    AccountRuntime *runtime() const;

    AppModel &m_model;
    const QString m_userId;
    QPointer<AccountRuntime> m_runtime;
    const QString m_accountId;
    bool m_sending = false;
    bool m_switchingMode = false;
    // Input-method text being composed in the field: Return belongs to it.
    bool m_composing = false;
    // One key per composed message, until it is sent or the text changes.
    QUuid m_retryKey;
    QString m_retryText;
    std::optional<QString> m_modeError;
    QVBoxLayout *m_layout;
    // Header.
    class Avatar *m_avatar;
    class ElidedLabel *m_name;
    StatusPill *m_accountPill;
    CustomerNoteButton *m_note;
    StatusPill *m_bookingPill;
    StatusPill *m_quotePill;
    StatusPill *m_modePill;
    KitButton *m_modeButton;
    // Banners.
    QWidget *m_handoffBanner = nullptr;
    TextLabel *m_handoffTitle = nullptr;
    QWidget *m_quoteBanner = nullptr;
    TextLabel *m_quoteTitle = nullptr;
    TextLabel *m_quoteSummary = nullptr;
    std::optional<Ostrel::QuoteRequest> m_quote;
    QVBoxLayout *m_banners;
    ThreadMessageList *m_list;
    // Composer.
    QPlainTextEdit *m_field;
    KitButton *m_send;
    QCheckBox *m_pause;
    ReplyModeBar *m_bar;
    QLabel *m_errorIcon;
    TextLabel *m_error;
    QWidget *m_errorRow;
    QTimer *m_clock;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace OstrelApp
