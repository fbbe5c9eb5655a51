/*
 * Answers questions about running processes by reading files and links under a /proc root. A port
 * is resolved in two steps: the TCP tables give the inodes of its listening sockets, then each
 * process's descriptor links are searched for them. Entries that cannot be read are passed over,
 * so a process that ends during a scan drops out. Nothing is cached between calls.
 */
#include "core/tunnel/ProcProcessTable.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

namespace Ostrel {

namespace {

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

constexpr QByteArrayView listenState = "0A";

// The raw text of a symbolic link ("socket:[inode]" for a socket descriptor).
QString linkTarget(const QString &path)
{
    char buffer[256];
    // readlink adds no terminating zero, so the returned length must bound the text.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    if (length <= 0)
        return {};
    return QString::fromUtf8(buffer, length);
}

} // namespace

QList<quint64> ProcProcessTable::listeningInodes(const QByteArray &table, qint64 port)
{
    // Each row: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout
    // inode ...", with the local address as hexadecimal "ADDRESS:PORT".
    QList<quint64> inodes;
    const QList<QByteArray> rows = table.split('\n');
    // Row 0 holds the column headings.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        // The columns are padded with blanks; collapsing them keeps the field indexes below valid.
        const QList<QByteArray> fields = rows[r].simplified().split(' ');
        if (fields.size() < 10 || fields[3] != listenState)
            continue;
        const QByteArray &local = fields[1];
        // The last colon precedes the port: 0100007F:1F90 gives 1F90, which is 8080.
        const qsizetype colon = local.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        const qint64 localPort = local.mid(colon + 1).toLongLong(&ok, 16);
        if (!ok || localPort != port)
            continue;
        const quint64 inode = fields[9].toULongLong(&ok);
        if (ok && inode != 0 && !inodes.contains(inode))
            inodes.append(inode);
    }
    return inodes;
}

QList<qint32> ProcProcessTable::processIds() const
{
    QList<qint32> pids;
    const QStringList entries = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        // Comparing with the printed number refuses spellings that toInt accepts, such as +5 or
        // 007.
        if (ok && pid > 0 && entry == QString::number(pid))
            pids.append(pid);
    }
    return pids;
}

QList<qint32> ProcProcessTable::listenersOnPort(qint64 port) const
{
    QSet<QString> wanted;
    // A socket bound to an IPv6 address is listed in tcp6 alone, even if it also takes IPv4
    // connections.
    for (const char *table : {"/net/tcp", "/net/tcp6"}) {
        if (const auto text = readFile(m_root + QLatin1StringView(table))) {
            for (const quint64 inode : listeningInodes(*text, port))
                wanted.insert(QStringLiteral("socket:[%1]").arg(inode));
        }
    }
    QList<qint32> pids;
    if (wanted.isEmpty())
        return pids;
    for (const qint32 pid : processIds()) {
        const QString fdFolder = m_root + u'/' + QString::number(pid) + QStringLiteral("/fd");
        // A socket link points at no existing path, and QDir lists such links only with the System
        // filter.
        const QStringList fds = QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            if (wanted.contains(linkTarget(fdFolder + u'/' + fd))) {
                pids.append(pid);
                // Several descriptors may share a socket; stopping at the first keeps the process
                // from being listed twice.
                break;
            }
        }
    }
    return pids;
}

QList<qint32> ProcProcessTable::withCommandLine(const QString &launchLine) const
{
    QList<qint32> pids;
    if (launchLine.isEmpty())
        return pids;
    const QByteArray needle = launchLine.toUtf8();
    for (const qint32 pid : processIds()) {
        auto raw = readFile(m_root + u'/' + QString::number(pid) + QStringLiteral("/cmdline"));
        if (!raw || raw->isEmpty())
            continue;
        QByteArray line = *raw;
        // A zero byte ends each argument. The last one is dropped so that it does not become a
        // trailing blank.
        if (line.endsWith('\0'))
            line.chop(1);
        line.replace('\0', ' ');
        // The test of the next byte keeps a launch line for port 80 from matching one for 8080.
        // The search then resumes one byte on, as a later occurrence may still end properly.
        for (qsizetype at = line.indexOf(needle); at >= 0; at = line.indexOf(needle, at + 1)) {
            const qsizetype end = at + needle.size();
            if (end == line.size() || line[end] == ' ') {
                pids.append(pid);
                break;
            }
        }
    }
    return pids;
}

QString ProcProcessTable::processName(qint32 pid) const
{
    if (pid <= 0)
        return {};
    const auto raw = readFile(m_root + u'/' + QString::number(pid) + QStringLiteral("/comm"));
    if (!raw)
        return {};
    return QString::fromUtf8(*raw);
}

} // namespace Ostrel
