#pragma once

// One tab of a design as a small picture: exactly `width` wide and as high as
// the menu's proportions make it, the field colour under everything until the
// picture arrives, a 1 px border over it. The picture is drawn off the GUI
// thread at twice the width (sharp on double-density screens) and kept by
// `RichMenuThumbnails`; until a new design's picture arrives the old one stays.

#include "core/richmenu/RichMenuDesign.h"

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

namespace OstrelApp {

class RichMenuThumb : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal radius = 8;

    explicit RichMenuThumb(int width, QWidget *parent = nullptr);

    // The tab drawn is `tab` held to the design's tabs (past the end: the last);
    // a design without tabs shows the empty shape.
    void setDesign(const Ostrel::RichMenuDesign &design, int tab, const QString &photoDir);

    const QImage &image() const { return m_image; }
    // The tab index drawn (-1: none).
    int shownTab() const { return m_tab; }
    bool isWaiting() const { return m_watcher.isRunning(); }

    QSize sizeHint() const override;

Q_SIGNALS:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_width;
    Ostrel::RichMenuSize m_size = Ostrel::RichMenuSize::Large;
    QString m_key;
    int m_tab = -1;
    QImage m_image;
    QFutureWatcher<QImage> m_watcher;
};

} // namespace OstrelApp
