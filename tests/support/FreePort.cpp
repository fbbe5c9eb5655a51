#include "FreePort.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTcpServer>

namespace TestSupport {

quint16 freePort()
{
    // Below 32768, where Linux starts numbering ephemeral ports.
    constexpr quint32 first = 20000;
    constexpr quint32 last = 32000;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto candidate = quint16(QRandomGenerator::global()->bounded(first, last));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, candidate))
            return candidate;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace TestSupport
