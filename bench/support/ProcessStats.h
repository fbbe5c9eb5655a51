#pragma once

// What a process costs, read from Linux /proc: its resident memory and the CPU
// time it has used, of this process (pid 0) or of another one (a peer server
// the benchmark started).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace BenchSupport {

// Resident memory in MiB (VmRSS), or 0 where /proc cannot be read.
inline double residentMiB(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// CPU seconds, user and system, used so far.
inline double cpuSeconds(qint64 pid = 0)
{
    if (pid <= 0) {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name (which may hold spaces) in brackets.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Bytes this process (pid 0) or another one has caused to be written to storage
// so far (write_bytes of /proc/<pid>/io: counted once a page of a file is
// dirtied, however often it is written over before it reaches the disk), or 0
// where /proc cannot be read.
inline double storageWrittenBytes(qint64 pid = 0)
{
    QFile io(pid > 0 ? QStringLiteral("/proc/%1/io").arg(pid) : QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toDouble();
    }
    return 0;
}

// CPU seconds, user and system, used so far by this process's threads whose
// name begins with one of `prefixes` (Linux keeps a thread's name to 15
// characters). Counted in the kernel's ticks, so only for spans of many of them.
inline double threadsCpuSeconds(const QList<QByteArray> &prefixes)
{
    double ticks = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray name = text.mid(open + 1, close - open - 1);
        if (std::none_of(prefixes.cbegin(), prefixes.cend(), [&](const QByteArray &p) { return name.startsWith(p); }))
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        ticks += fields.value(11).toDouble() + fields.value(12).toDouble();
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

} // namespace BenchSupport
