#pragma once

// Screenshot mode's operations. Every image of a view goes through render():
// the view is laid out at a fixed size in a window that is never shown, in the
// light or the dark appearance, left to settle for 0.6 s while the event loop
// runs (the work a page starts when it appears runs then), and captured to a PNG
// file. Everything runs on the GUI thread, one image at a time.

#include <QSize>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace OstrelApp::SnapshotRenderer {

inline constexpr std::chrono::milliseconds settleTime{600};

inline const QString lightAppearance = QStringLiteral("light");
inline const QString darkAppearance = QStringLiteral("dark");

// Exactly "dark" is the dark appearance; every other name is the light one.
bool isDark(const QString &appearance);

// Makes the appearance the application's: the palette and the kit's colours.
void applyAppearance(const QString &appearance);

// Draws the view at `size` (device-independent pixels; the image has the
// screen's pixels per point) into a PNG at `path`, replacing a file of that name.
// Nothing when the image was written, else why not; no file is left half-written
// by a failed encoding, and a failed write is reported, never passed over.
QCoro::Task<std::optional<QString>> render(std::unique_ptr<QWidget> view, QSize size, QString appearance,
                                           QString path);

// The image's PNG bytes written to `path` in one plain write; the failure text.
std::optional<QString> writePng(const QImage &image, const QString &path);

} // namespace OstrelApp::SnapshotRenderer
