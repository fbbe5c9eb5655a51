/*
 * Draws tab pictures on worker threads and shares them between all who ask. `request` looks first
 * in the cache, then among the drawings still out, and starts a new one only when both miss. A
 * finished drawing moves from the second to the first in a continuation on the GUI thread, so the
 * store needs no lock.
 */
#include "app/pages/RichMenu/RichMenuThumbnails.h"

#include "app/model/RichMenuPublishing.h"
#include "core/richmenu/RichMenuSize.h"
#include "core/richmenu/render/RichMenuRenderer.h"

#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace OstrelApp::RichMenuThumbnails {

using namespace Ostrel;

namespace {

struct Store
{
    QCache<QString, QImage> images{capacity};
    QHash<QString, QFuture<QImage>> drawing;
    int started = 0;
};

Store &store()
{
    static Store s;
    return s;
}

} // namespace

QString key(const RichMenuDesign &design, int tab, int pixelWidth, const QString &photoDir)
{
    // Identities draw nothing: two makes of one template share a picture.
    RichMenuDesign drawn = design;
    drawn.id.clear();
    for (RichMenuTab &each : drawn.tabs) {
        each.id.clear();
        for (RichMenuArea &area : each.areas)
            area.id.clear();
    }
    // The separators keep neighbouring numbers apart: tab 1 at width 12 and tab 11 at width 2
    // would otherwise both read 112.
    return contentHash(drawn) + u'|' + QString::number(tab) + u'|' + QString::number(pixelWidth) + u'|' + photoDir;
}

// Returns a copy that shares its pixels, so it stays valid after the cache drops its own. The
// lookup also marks the picture as recently used.
std::optional<QImage> cached(const QString &key)
{
    if (const QImage *image = store().images.object(key))
        return *image;
    return std::nullopt;
}

QFuture<QImage> request(const RichMenuDesign &design, int tab, int pixelWidth, const QString &photoDir)
{
    Store &s = store();
    const QString k = key(design, tab, pixelWidth, photoDir);
    if (const QImage *image = s.images.object(k))
        return QtFuture::makeReadyFuture(*image);
    if (const auto out = s.drawing.constFind(k); out != s.drawing.cend())
        return *out;
    // For a menu 2200 wide, 440 pixels give 0.2.
    const double scale = std::min(1.0, double(pixelWidth) / double(Ostrel::width(design.size)));
    ++s.started;
    QFuture<QImage> drawn = QtConcurrent::run(
        [design, tab, photoDir, scale] { return RichMenuRenderer::render(design, tab, photoDir, scale); });
    // Entered before the continuation is attached, so its `remove` cannot come before this insert.
    s.drawing.insert(k, drawn);
    // Into the cache on the GUI thread, where the cache lives.
    drawn.then(qApp, [k](QImage image) {
        Store &again = store();
        again.drawing.remove(k);
        // The cache takes ownership of the pointer. A null image is not kept, so the next request
        // draws again.
        if (!image.isNull())
            again.images.insert(k, new QImage(std::move(image)));
    });
    return drawn;
}

int drawingsStarted()
{
    return store().started;
}

} // namespace OstrelApp::RichMenuThumbnails
