#pragma once

// Pictures at web addresses (the bots' profile pictures), fetched once per run
// and kept by address; a failed fetch is kept as an empty picture, so it is not
// asked for again on every redraw or every page built.

#include <QPixmap>
#include <QRectF>
#include <QString>

#include <functional>

class QObject;
class QPainter;

namespace OstrelApp::RemotePicture {

// The picture at `address`, handed to `done` (empty when it could not be had):
// at once when this run has it already, otherwise once fetched (at most 4 MiB,
// 15 s), and then only while `context` still exists. Anything but an http(s)
// address with a host gives nothing and calls nothing.
void load(const QString &address, QObject *context, std::function<void(const QPixmap &)> done);

// `picture` filling `box`, its aspect ratio kept and the excess cropped (clip
// the painter to the shape first).
void drawFilling(QPainter &painter, const QRectF &box, const QPixmap &picture);

} // namespace OstrelApp::RemotePicture
