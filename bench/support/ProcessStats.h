#pragma once

// What a process costs, read from Linux /proc: its resident memory and the CPU
// time it has used, of this process (pid 0) or of another one (a peer server
// the benchmark started); and from /sys, what a disk has written.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Bytes the block device holding `path` has written so far (its sectors
// written, /sys/dev/block/<major>:<minor>/stat), or 0 where it cannot be read.
// The device's own count, whoever wrote: what reached the disk, where the
// per-process count of dirtied file pages can count a whole large folio for
// a few bytes written into it (files written in large pieces, as the
// journal's bodies' files filled ahead, are cached in such folios).
inline double deviceWrittenBytes(const QString &path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    QFile stat(QStringLiteral("/sys/dev/block/%1:%2/stat").arg(major(status.st_dev)).arg(minor(status.st_dev)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The seventh field: sectors written, of 512 bytes whatever the device's own size.
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.value(6).toDouble() * 512.0;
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
