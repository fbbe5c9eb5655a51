#pragma once

// The head of the sidebar: the current account (picture or initial, name,
// connection dot and a second line) as one button that opens the account menu
// below it.

#include <QAbstractButton>
#include "app/window/AccountMenu.h"

#include <QPointer>

namespace OstrelApp {

class AccountAvatar;

class AppModel;
class Dot;
class ElidedLabel;

class AccountSwitcher : public QAbstractButton
{
    Q_OBJECT

public:
    explicit AccountSwitcher(AppModel &model, QWidget *parent = nullptr);
    ~AccountSwitcher() override;

    // The menu while it is open.
    AccountMenu *menu() const { return m_menu.data(); }
    bool isOpen() const { return m_menu && m_menu->isVisible(); }
    void setOpen(bool open);

    ElidedLabel *nameLabel() const { return m_name; }
    ElidedLabel *secondLine() const { return m_second; }
    Dot *connectionDot() const { return m_connection; }
    // The orange dot: some other account has customers waiting.
    Dot *othersWaitingDot() const { return m_othersWaiting; }
    AccountAvatar *avatar() const { return m_avatar; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    AppModel &m_model;
    QPointer<AccountMenu> m_menu;
    QWidget *m_avatarSlot;
    AccountAvatar *m_avatar = nullptr;
    QString m_avatarAccount;
    ElidedLabel *m_name;
    ElidedLabel *m_second;
    Dot *m_connection;
    Dot *m_othersWaiting;
};

} // namespace OstrelApp
