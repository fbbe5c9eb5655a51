#include "app/pages/RichMenu/RichMenuRenderQueue.h"

#include "core/richmenu/render/RichMenuRenderer.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

namespace {

RichMenuRenderQueue::RenderFunction &renderFunction()
{
    static RichMenuRenderQueue::RenderFunction function;
    return function;
}

} // namespace

void RichMenuRenderQueue::setRenderFunction(RenderFunction render)
{
    renderFunction() = std::move(render);
}

RichMenuRenderQueue::RichMenuRenderQueue(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(pause);
    connect(&m_timer, &QTimer::timeout, this, &RichMenuRenderQueue::start);
}

void RichMenuRenderQueue::request(const RichMenuDesign &design, int tabIndex, const QString &photoDir, bool now)
{
    if (m_hasRequest && design == m_design && tabIndex == m_tabIndex && photoDir == m_photoDir) {
        if (now && m_timer.isActive()) {
            m_timer.stop();
            start();
        }
        return;
    }
    m_design = design;
    m_tabIndex = tabIndex;
    m_photoDir = photoDir;
    m_hasRequest = true;
    ++m_serial;
    if (now) {
        m_timer.stop();
        start();
    } else {
        m_timer.start();
    }
}

bool RichMenuRenderQueue::isSettled() const
{
    return !m_timer.isActive() && (!m_hasRequest || m_shownSerial == m_serial);
}

void RichMenuRenderQueue::start()
{
    if (m_design.tabs.isEmpty()) {
        // Nothing to draw: the canvas keeps its placeholder.
        m_shownSerial = m_serial;
        return;
    }
    const int tab = std::clamp(m_tabIndex, 0, int(m_design.tabs.size()) - 1);
    const quint64 serial = m_serial;
    RenderFunction render = renderFunction();
    if (!render)
        render = [](const RichMenuDesign &d, int t, const QString &dir, double s) {
            return RichMenuRenderer::render(d, t, dir, s);
        };
    ++m_started;
    QFuture<QImage> drawing = QtConcurrent::run(
        [render = std::move(render), design = m_design, tab, dir = m_photoDir] { return render(design, tab, dir, scale); });
    // A watcher owned by the queue: when the editor goes first, the drawing
    // ends on its worker and nobody hears of it.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        ++m_finished;
        // Only the latest state asked for is shown; an earlier one that came
        // back late would put an older picture over a newer one.
        if (serial != m_serial)
            return;
        m_shownSerial = serial;
        m_image = watcher->result();
        Q_EMIT imageChanged(m_image);
    });
    watcher->setFuture(drawing);
}

} // namespace OstrelApp
