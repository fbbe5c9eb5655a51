#pragma once

// The bot's picture in a circle, filling it; the display name's initial avatar
// while the picture loads, when there is none or when it cannot be fetched.

#include <QPixmap>
#include <QWidget>

namespace OstrelApp {

class Avatar;

class BotPicture final : public QWidget
{
    Q_OBJECT

public:
    BotPicture(const QString &displayName, const QString &address, qreal size, QWidget *parent = nullptr);

    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Avatar *m_avatar;
    QPixmap m_picture;
    qreal m_size;
};

} // namespace OstrelApp
