#pragma once

// The editor's rendering of the tab being edited, off the GUI thread: each new
// state of the design (or another tab shown) waits for a pause in editing of
// 80 ms, then the renderer draws it on a worker at scale 0.6. The image shown
// is always that of the latest state asked for: a render that comes back for
// an older state is dropped, so a slow render can never put an earlier picture
// over a later one; until the latest one is in, the previous image stays.

#include "core/richmenu/RichMenuDesign.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace OstrelApp {

class RichMenuRenderQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pause{80};
    static constexpr double scale = 0.6;

    using RenderFunction =
        std::function<QImage(const Ostrel::RichMenuDesign &design, int tab, const QString &photoDir, double scale)>;
    // Tests put their own drawing in (none: the rich-menu renderer).
    static void setRenderFunction(RenderFunction render);

    explicit RichMenuRenderQueue(QObject *parent = nullptr);

    // The state to draw; the same state as the last one asked for changes
    // nothing. `now` skips the pause (the editor's first image).
    void request(const Ostrel::RichMenuDesign &design, int tabIndex, const QString &photoDir, bool now = false);

    const QImage &image() const { return m_image; }
    // The renders started and those whose image was shown or dropped.
    int started() const { return m_started; }
    int finished() const { return m_finished; }
    // Nothing waits for the pause and no render is out for the latest state.
    bool isSettled() const;

Q_SIGNALS:
    void imageChanged(const QImage &image);

private:
    void start();

    Ostrel::RichMenuDesign m_design;
    int m_tabIndex = -1;
    QString m_photoDir;
    bool m_hasRequest = false;
    quint64 m_serial = 0;
    quint64 m_shownSerial = 0;
    QTimer m_timer;
    QImage m_image;
    int m_started = 0;
    int m_finished = 0;
};

} // namespace OstrelApp
