#pragma once

// The driver of screenshot mode: on a freshly seeded demonstration shop it writes
// the fixed series of images into one folder, flat, each file replaced, then
// prints one line. Every image is attempted; a folder that cannot be made and
// every image that cannot be written are reported on standard error, one line
// each, and make the run end with status 1 (0 when everything was written).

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
