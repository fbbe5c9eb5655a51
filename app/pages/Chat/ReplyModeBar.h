#pragma once

// Under the composer's text field: which way the next manual message leaves.
// Free while the customer's reply window runs (a countdown of its seconds),
// used up when a push is needed and the month's quota is gone, otherwise a push
// that costs one message of the quota, with a hint on how to get a free window
// while the assistant still answers the customer. It only displays; the thread
// hands it the time of every tick.

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QProgressBar;

namespace OstrelApp {

class AccountRuntime;
class TextLabel;
class IconView;

class ReplyModeBar : public QWidget
{
    Q_OBJECT

public:
    enum class State { Free, UsedUp, Push };
    // The length of a reply window: fills the progress bar and is the number in the hints.
    static constexpr int windowSeconds = 50;

    ReplyModeBar(AccountRuntime &runtime, const QString &userId, QWidget *parent = nullptr);

    void refresh(const QDateTime &now, bool aiActive);

    State state() const { return m_state; }
    // The whole seconds left in the window, rounded up (Free only).
    int remainingSeconds() const { return m_remaining; }
    QString text() const;
    QString hint() const;
    // Of the progress bar, 0–1000.
    int progress() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<AccountRuntime> m_runtime;
    QString m_userId;
    State m_state = State::Push;
    int m_remaining = 0;
    IconView *m_icon;
    TextLabel *m_count;
    TextLabel *m_text;
    TextLabel *m_hint;
    QProgressBar *m_bar;
};

} // namespace OstrelApp
