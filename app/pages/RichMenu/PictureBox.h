#pragma once

// An uploaded picture (or any at a web address) filling a rounded box on the
// field colour, drawn once it has loaded: the deck editor's item pictures and
// the image space's tiles. The files a user picks to upload come from the
// open panel of `PictureFiles` (the image types the upload can decode).

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace OstrelApp {

class PictureBox : public QWidget
{
public:
    explicit PictureBox(QWidget *parent = nullptr);

    // Loads the picture at `url` (see `RemotePicture::load`); `loaded` hears the
    // picture, empty when it could not be had, before the box repaints.
    void load(const QString &url, std::function<void(const QPixmap &)> loaded = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

namespace PictureFiles {

// The system's open panel for pictures to upload: one file (empty: none) or
// several, in the panel's order.
QString chooseOne(QWidget *parent);
QStringList chooseMany(QWidget *parent);

} // namespace PictureFiles

} // namespace OstrelApp
