#pragma once

// The account menu that drops down from the switcher at the head of the sidebar:
// every account with today's count, its connection and its customers waiting,
// a check mark on the current one; below them, adding an account and the
// accounts page. All accounts keep answering; the menu only chooses which one
// the pages show.

#include <QFrame>
#include <QPointer>

#include <functional>

class QVBoxLayout;

namespace OstrelApp {

class AccountAvatar;
class AccountRuntime;
class AppModel;
class CountBadge;
class ElidedLabel;
class IconView;
class RowButton;

// One account of the menu. Clicking it runs the action.
class AccountMenuRow : public QWidget
{
    Q_OBJECT

public:
    AccountMenuRow(AccountRuntime &runtime, bool selected, std::function<void()> action, QWidget *parent = nullptr);

    // "今日 N 則・S": today's received messages and the connection.
    static QString statusLine(const AccountRuntime &runtime);

    RowButton *button() const { return m_button; }
    ElidedLabel *nameLabel() const { return m_name; }
    ElidedLabel *statusLabel() const { return m_status; }
    CountBadge *badge() const { return m_badge; }
    bool showsCheckMark() const;

private:
    void follow();

    QPointer<AccountRuntime> m_runtime;
    const bool m_selected;
    RowButton *m_button;
    AccountAvatar *m_avatar;
    ElidedLabel *m_name;
    ElidedLabel *m_status;
    CountBadge *m_badge;
    IconView *m_check;
};

class AccountMenu : public QFrame
{
    Q_OBJECT

public:
    static constexpr int menuWidth = 290;

    // `close` closes the popup that holds the menu.
    AccountMenu(AppModel &model, std::function<void()> close, QWidget *parent = nullptr);

    QList<AccountMenuRow *> rows() const;
    RowButton *addAccountButton() const { return m_add; }
    RowButton *manageButton() const { return m_manage; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildRows();

    AppModel &m_model;
    std::function<void()> m_close;
    QVBoxLayout *m_rows;
    RowButton *m_add;
    RowButton *m_manage;
    QStringList m_shownIds;
    QString m_shownCurrent;
};

} // namespace OstrelApp
