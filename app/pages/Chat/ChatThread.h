#pragma once

// The conversation of one customer of the current account: the header (who,
// the note capsule, dialogue pills, whether the assistant answers, with the
// take-over and hand-back button), the banners of an open request for staff and
// of a pending quote request, the message list, and the composer in which staff
// reply by hand. Everything shown is read again from the account's published
// state at every change; the composer alone follows a one-second clock.

#include <QDateTime>
#include <QPointer>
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

Q_SIGNALS:
    // A send has come back (true when the message went out).
    void sendFinished(bool sent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    void refreshHeader();
    void refreshBanners();
    void refreshComposer(const QDateTime &now);
    void takeOver();
    void handBack();
    AccountRuntime *runtime() const;

    AppModel &m_model;
    const QString m_userId;
    QPointer<AccountRuntime> m_runtime;
    bool m_sending = false;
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
    QWidget *m_quoteBanner = nullptr;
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
