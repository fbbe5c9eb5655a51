#pragma once

// The PID file of the tunnel child and the ending of tool processes that an earlier
// run left behind: before each launch (candidates from the PID file, the listener
// of the metrics port and earlier launch lines for the local port) and when the
// application terminates (the child named in the PID file). Only processes whose
// name contains "cloudflared" are signalled, never this process, and never an
// identifier below 1 (kill() would take 0 and negative numbers as process groups).

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel {

class EventLog;
class ProcessTable;

class StaleTunnelProcesses
{
public:
    // The command line every launch of the tool for `localPort` contains.
    static QString launchLine(qint64 localPort);

    // The identifier in the PID file; absent when the file is missing, not UTF-8 or
    // holds no identifier.
    static std::optional<qint32> readPidFile();
    // Decimal digits without a line break, replaced atomically; errors are ignored.
    static void writePidFile(qint32 pid);
    static void removePidFile();

    // Signals every leftover tool process with SIGTERM and logs each one. Returns
    // whether there was any candidate at all (the caller then pauses before it
    // launches). Leaves the PID file for the caller to remove after the pause.
    static bool signalLeftovers(const ProcessTable &processes, qint64 localPort, qint64 metricsPort,
                                EventLog &log);

    // The application's termination clean-up: SIGTERM to the PID file's process when
    // it is still the tool, then the file is removed. A file that cannot be read or
    // holds no identifier is left alone. No wait; callable from any thread.
    static void terminateFromPidFile(const ProcessTable &processes);

private:
    static bool isTool(const ProcessTable &processes, qint32 pid);
    static bool signalTerminate(qint32 pid);
};

} // namespace Ostrel
