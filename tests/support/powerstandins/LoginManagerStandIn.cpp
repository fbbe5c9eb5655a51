/*
 * Grants inhibitors as pipe descriptors and tells from the reading end, kept in m_inhibits,
 * whether the client has let go; m_lock guards calls from the bus against the test's queries.
 */
#include "LoginManagerStandIn.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace TestSupport {

LoginManagerStandIn::~LoginManagerStandIn()
{
    for (const Inhibitor &inhibitor : std::as_const(m_inhibits))
        ::close(inhibitor.readEnd);
}

QList<LoginManagerStandIn::Inhibitor> LoginManagerStandIn::inhibitCalls() const
{
    QMutexLocker locker(&m_lock);
    return m_inhibits;
}

bool LoginManagerStandIn::isReleased(int index) const
{
    QMutexLocker locker(&m_lock);
    if (index < 0 || index >= m_inhibits.size())
        return false;
    // The zero timeout makes this a snapshot: it returns at once, so a test has to ask again until
    // the release shows.
    pollfd watched{m_inhibits[index].readEnd, POLLIN, 0};
    // With no writer left the reading end reports hang-up (or end of file).
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLIN));
}

void LoginManagerStandIn::setRefusing(bool refusing)
{
    QMutexLocker locker(&m_lock);
    m_refusing = refusing;
}

QDBusUnixFileDescriptor LoginManagerStandIn::Inhibit(const QString &what, const QString &who, const QString &why,
                                                     const QString &mode)
{
    QMutexLocker locker(&m_lock);
    // A refused call returns before the append, so inhibitCalls() lists granted inhibitors only.
    if (m_refusing) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
        return {};
    }
    int ends[2] = {-1, -1};
    // Close-on-exec keeps child processes from inheriting a writing end, which would hold the
    // inhibitor open.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("pipe failed"));
        return {};
    }
    m_inhibits.append(Inhibitor{what, who, why, mode, ends[0]});
    QDBusUnixFileDescriptor handed(ends[1]); // keeps a copy of its own
    ::close(ends[1]);
    return handed;
}

} // namespace TestSupport
