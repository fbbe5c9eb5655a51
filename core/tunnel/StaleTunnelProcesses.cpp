/*
 * Finds tunnel processes left by an earlier run and asks them to end. signalLeftovers gathers
 * candidates from three sources, while terminateFromPidFile relies on the PID file alone. Both
 * check the process name before signalling, since a recorded number may by now belong to another
 * program.
 */
#include "core/tunnel/StaleTunnelProcesses.h"

#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/tunnel/ProcessTable.h"
#include "core/util/Files.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <signal.h>
#include <unistd.h>

namespace Ostrel {

namespace {

const QString kTunnelCategory = QStringLiteral("tunnel");

} // namespace

QString StaleTunnelProcesses::launchLine(qint64 localPort)
{
    // Leftovers are found by this exact text, so its words and their order must stay as
    // TunnelManager::launch passes them.
    return QStringLiteral("cloudflared tunnel --no-autoupdate --url http://127.0.0.1:") + QString::number(localPort);
}

std::optional<qint32> StaleTunnelProcesses::readPidFile()
{
    const auto bytes = Files::readAll(AppPaths::cloudflaredPidFile());
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return ProcessTable::parseProcessId(text);
}

void StaleTunnelProcesses::writePidFile(qint32 pid)
{
    (void)Files::writeAtomically(AppPaths::cloudflaredPidFile(), QByteArray::number(pid));
}

void StaleTunnelProcesses::removePidFile()
{
    QFile::remove(AppPaths::cloudflaredPidFile());
}

bool StaleTunnelProcesses::isTool(const ProcessTable &processes, qint32 pid)
{
    // A process that has ended gives an empty name and therefore false.
    return processes.processName(pid).contains(u"cloudflared");
}

bool StaleTunnelProcesses::signalTerminate(qint32 pid)
{
    if (pid < 1 || pid == qint32(::getpid()))
        return false;
    ::kill(pid, SIGTERM);
    // True says that the identifier was acceptable, not that the process has ended.
    return true;
}

bool StaleTunnelProcesses::signalLeftovers(const ProcessTable &processes, qint64 localPort, qint64 metricsPort,
                                           EventLog &log)
{
    QList<qint32> candidates; // a set in the order found, so each process is handled once
    const auto add = [&candidates](qint32 pid) {
        if (!candidates.contains(pid))
            candidates.append(pid);
    };
    if (const auto fromFile = readPidFile())
        add(*fromFile);
    // Finds a leftover that the PID file no longer names but that still holds the port the next
    // launch needs.
    for (const qint32 pid : processes.listenersOnPort(metricsPort))
        add(pid);
    for (const qint32 pid : processes.withCommandLine(launchLine(localPort)))
        add(pid);
    // Removed here although signalTerminate refuses it as well, so that this process alone cannot
    // make the result true.
    candidates.removeAll(qint32(::getpid()));

    for (const qint32 pid : std::as_const(candidates)) {
        if (isTool(processes, pid) && signalTerminate(pid))
            log.info(kTunnelCategory, QStringLiteral("已終止殘留的 cloudflared pid ") + QString::number(pid));
    }
    // Candidates that are not the tool count too: a foreign listener on the metrics port gives
    // true without being signalled.
    return !candidates.isEmpty();
}

void StaleTunnelProcesses::terminateFromPidFile(const ProcessTable &processes)
{
    const auto bytes = Files::readAll(AppPaths::cloudflaredPidFile());
    if (!bytes)
        return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return;
    const auto pid = ProcessTable::parseProcessId(text);
    if (!pid)
        return;
    if (isTool(processes, *pid))
        signalTerminate(*pid);
    // Reached even if the process has gone or is another program, because the number is of no
    // further use then.
    removePidFile();
}

} // namespace Ostrel
