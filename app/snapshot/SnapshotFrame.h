#pragma once

// The never-shown window of one screenshot: exactly the image's size, on the
// window colour of the appearance, with the view centred in it. A view that can
// grow fills the frame in that direction; one that cannot keeps its natural
// size; one whose least size exceeds the frame is cut equally on both sides.

#include <QWidget>

#include <memory>

namespace OstrelApp {

class SnapshotFrame final : public QWidget
{
    Q_OBJECT

public:
    SnapshotFrame(std::unique_ptr<QWidget> view, QSize size);

    QWidget *view() const { return m_view; }
    // Where the view goes in a frame of `frame`, by the rules above.
    static QRect placement(const QWidget &view, QSize frame);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();

    QWidget *m_view; // a child
};

} // namespace OstrelApp
