#pragma once

// The few questions the stale-process sweep asks about the machine's processes:
// who listens on a TCP port, whose command line holds a launch line, and what a
// process is called. An interface, so the sweep can be read without a real system.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace Ostrel {

class ProcessTable
{
public:
    virtual ~ProcessTable() = default;

    // Processes with a TCP socket listening on the port (IPv4 or IPv6), in the order
    // the system lists them, each once.
    virtual QList<qint32> listenersOnPort(qint64 port) const = 0;

    // Processes whose command line (arguments joined by blanks) contains `launchLine`
    // followed by the end of the line or a blank.
    virtual QList<qint32> withCommandLine(const QString &launchLine) const = 0;

    // The process's command name as the system reports it, with its line break;
    // empty when there is no such process.
    virtual QString processName(qint32 pid) const = 0;

    // The system's own table (/proc).
    static const ProcessTable &system();

    // A process identifier from text: blanks around an optional "+" or "-" and
    // decimal digits that fit in 32 bits. Anything else is absent.
    static std::optional<qint32> parseProcessId(QStringView text);
};

} // namespace Ostrel
