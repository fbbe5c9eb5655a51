#pragma once

// An account's mark: its bot picture, or the first character of its name in
// white on its palette colour, in a square with corners of 0.28 of its edge.
// The picture is fetched in the background; the initial shows until it arrives,
// and stays when the address is not a web address or the fetch fails.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace OstrelApp {

class AccountRuntime;

class AccountAvatar : public QWidget
{
    Q_OBJECT

public:
    AccountAvatar(AccountRuntime &runtime, qreal size, QWidget *parent = nullptr);

    // The first user-perceived character of the name as stored (not trimmed);
    // "?" for an empty name.
    static QString initial(const QString &name);

    qreal avatarSize() const { return m_size; }
    // Whether the bot picture is drawn instead of the initial.
    bool showsPicture() const { return !m_picture.isNull(); }
    QString shownInitial() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<AccountRuntime> m_runtime;
    qreal m_size;
    QString m_pictureAddress;
    QPixmap m_picture;
};

} // namespace OstrelApp
