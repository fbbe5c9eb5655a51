#pragma once

// The driver of screenshot mode: on a freshly seeded demonstration shop it writes
// the fixed series of images into one folder, flat, each file replaced, then
// prints one line: the rich menus, then per appearance the page sweep, the usage
// variants and the named images (the setup wizard in the light pass), the status
// glyph rows, the showcase sequence and the project's own extra sheets. Every
// image is attempted; every image that cannot be written is reported on standard
// error, one line each, and makes the run end with status 1 (0 when everything
// was written). A folder that cannot be made or written into is reported once and
// ends the run with status 1 before any image is drawn.

#include "app/snapshot/SnapshotOptions.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace OstrelApp::SnapshotRenderer {

// The whole run on the GUI thread; the exit status.
QCoro::Task<int> run(SnapshotOptions options);

// Screenshot mode as the program's entry: throw-away surroundings, the
// application object, the run queued on the event loop; the exit status.
int exec(int argc, char *argv[], const QString &version);

} // namespace OstrelApp::SnapshotRenderer
