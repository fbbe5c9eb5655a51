#pragma once

// The process table read from a /proc tree: listening sockets from net/tcp and
// net/tcp6, their inodes matched against <pid>/fd, command lines from
// <pid>/cmdline and names from <pid>/comm. Only processes whose folders this user
// may read are seen, as with the system's own tools run without privileges.

#include "core/tunnel/ProcessTable.h"

namespace Ostrel {

class ProcProcessTable final : public ProcessTable
{
public:
    explicit ProcProcessTable(QString root = QStringLiteral("/proc")) : m_root(std::move(root)) {}

    QList<qint32> listenersOnPort(qint64 port) const override;
    QList<qint32> withCommandLine(const QString &launchLine) const override;
    QString processName(qint32 pid) const override;

    // The inodes of the TCP sockets listening on `port` in one net/tcp or net/tcp6 text.
    static QList<quint64> listeningInodes(const QByteArray &table, qint64 port);

private:
    QList<qint32> processIds() const;

    QString m_root;
};

} // namespace Ostrel
