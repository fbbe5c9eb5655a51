#include "app/pages/RichMenu/PictureBox.h"

#include "app/ui/RemotePicture.h"
#include "app/ui/Theme.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>

namespace OstrelApp {

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
}

void PictureBox::load(const QString &url, std::function<void(const QPixmap &)> loaded)
{
    RemotePicture::load(url, this, [this, loaded = std::move(loaded)](const QPixmap &picture) {
        m_picture = picture;
        if (loaded)
            loaded(picture);
        update();
    });
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Theme::field().resolve());
    if (!m_picture.isNull()) {
        painter.setClipPath(shape);
        RemotePicture::drawFilling(painter, QRectF(rect()), m_picture);
    }
}

namespace PictureFiles {

namespace {

QString title()
{
    return QCoreApplication::translate("PictureFiles", "上傳圖片");
}

QString filter()
{
    return QCoreApplication::translate("PictureFiles", "圖片 (*.jpg *.jpeg *.png *.heic *.heif *.webp)");
}

} // namespace

QString chooseOne(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, title(), QString(), filter());
}

QStringList chooseMany(QWidget *parent)
{
    return QFileDialog::getOpenFileNames(parent, title(), QString(), filter());
}

} // namespace PictureFiles

} // namespace OstrelApp
