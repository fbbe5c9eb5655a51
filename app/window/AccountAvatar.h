#pragma once

// An account's mark in lists: its initial, white and bold, on a square with
// corners of 0.28 of its edge in the account's palette colour with the standard
// gradient. It follows the runtime: a new name or colour redraws it.

#include <QPointer>
#include <QWidget>

namespace OstrelApp {

class AccountRuntime;

class AccountAvatar final : public QWidget
{
    Q_OBJECT

public:
    AccountAvatar(AccountRuntime &rt, qreal size, QWidget *parent = nullptr);

    // The first user-perceived character of the name exactly as stored; "?" for
    // an empty name.
    static QString initial(const QString &name);

    qreal avatarSize() const { return m_size; }
    QString shownInitial() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<AccountRuntime> m_rt;
    qreal m_size;
};

} // namespace OstrelApp
