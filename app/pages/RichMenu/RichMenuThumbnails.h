#pragma once

// The rich-menu list's small pictures of a design's tab, drawn by the renderer
// on a worker thread and kept by what they show: the design's content (its
// hash, which leaves out status, publication and update time), the tab, the
// width in pixels and the picture folder. A publish or a save that changes
// nothing drawn finds its picture again; rows of the same design and size
// share one drawing, and a second request while one is out waits for it.
// GUI thread only.

#include "core/richmenu/RichMenuDesign.h"

#include <QFuture>
#include <QImage>
#include <QString>

#include <optional>

namespace OstrelApp::RichMenuThumbnails {

// The most pictures kept; the oldest asked for goes first.
inline constexpr int capacity = 64;

QString key(const Ostrel::RichMenuDesign &design, int tab, int pixelWidth, const QString &photoDir);

// The picture when it has been drawn.
std::optional<QImage> cached(const QString &key);

// The drawing of the tab `pixelWidth` pixels wide (a scale of at most 1); the
// future gives the picture and leaves it in the cache.
QFuture<QImage> request(const Ostrel::RichMenuDesign &design, int tab, int pixelWidth, const QString &photoDir);

// How many drawings were started since the process began (tests).
int drawingsStarted();

} // namespace OstrelApp::RichMenuThumbnails
