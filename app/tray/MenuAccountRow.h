#pragma once

// One account in the tray panel's list of accounts: avatar, name, a dot for the
// webhook's health, today's received messages and the customers waiting. A
// click opens the main window on the account; the switch turns that account's
// automatic replies on or off without making it the current account.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class CountBadge;
class Dot;
class ElidedLabel;
class RowButton;
class Switch;
class TextLabel;

class MenuAccountRow : public QWidget
{
    Q_OBJECT

public:
    MenuAccountRow(AppModel &model, AccountRuntime &runtime, std::function<void()> open, QWidget *parent = nullptr);

    RowButton *button() const { return m_button; }
    Dot *healthDot() const { return m_dot; }
    ElidedLabel *nameLabel() const { return m_name; }
    TextLabel *receivedLabel() const { return m_received; }
    CountBadge *badge() const { return m_badge; }
    Switch *autoReplySwitch() const { return m_switch; }

private:
    void follow();

    AppModel &m_model;
    QPointer<AccountRuntime> m_runtime;
    RowButton *m_button;
    ElidedLabel *m_name;
    Dot *m_dot;
    TextLabel *m_received;
    CountBadge *m_badge;
    Switch *m_switch;
};

} // namespace OstrelApp
