/*
 * Holds up to two inhibitors and tracks for each a wish, a request in flight and a grant, all
 * under m_lock. update() and enable() record the wish through applyLocked(), which releases at
 * once and marks what must be requested; dispatch() then has it sent from the object's thread, and
 * the reply handler compares the grant with the wish as it stands by then. Signals are emitted
 * after the lock is dropped, because m_lock is not recursive and a slot may call isActive() or
 * update().
 */
#include "core/platform/PowerAssertion.h"

#include "core/foundation/EventLog.h"
#include "core/platform/PendingCall.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Ostrel {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

void logFailure(const QString &what, const QString &reason)
{
    EventLog::shared().warning(QStringLiteral("power"), what + u'：' + reason);
}

} // namespace

PowerAssertion::PowerAssertion(QObject *parent) : QObject(parent) {}

PowerAssertion::~PowerAssertion()
{
    QMutexLocker locker(&m_lock);
    m_wantSystem = false;
    m_wantDisplay = false;
    releaseSystemLocked();
    releaseDisplayLocked();
}

bool PowerAssertion::isActive() const
{
    QMutexLocker locker(&m_lock);
    return m_systemActive;
}

bool PowerAssertion::isDisplayActive() const
{
    QMutexLocker locker(&m_lock);
    return m_displayActive;
}

PowerAssertion::Availability PowerAssertion::availability() const
{
    QMutexLocker locker(&m_lock);
    return m_availability;
}

void PowerAssertion::probe()
{
    QMetaObject::invokeMethod(this, [this] {
        const QString peer = QStringLiteral("org.freedesktop.DBus.Peer");
        const QString ping = QStringLiteral("Ping");
        const QDBusMessage system = QDBusMessage::createMethodCall(loginService, loginPath, peer, ping);
        PendingCall::onFinished(QDBusConnection::systemBus().asyncCall(system), this,
                                [this](const QDBusPendingCall &finished) {
                                    // The last argument marks a ping, so a late one cannot
                                    // overwrite what a real request showed.
                                    learn(true, !finished.isError(), finished.error().message(), true);
                                });
        const QDBusMessage display = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, peer, ping);
        PendingCall::onFinished(QDBusConnection::sessionBus().asyncCall(display), this,
                                [this](const QDBusPendingCall &finished) {
                                    learn(false, !finished.isError(), finished.error().message(), true);
                                });
    });
}

void PowerAssertion::learn(bool system, bool available, const QString &reason, bool fromProbe)
{
    bool changed = false;
    {
        QMutexLocker locker(&m_lock);
        bool &answered = system ? m_systemAnswered : m_displayAnswered;
        // A refused Inhibit beside a successful ping ends as Unavailable in whichever order the
        // two arrive: the request overrides an earlier ping, and a later ping stops here.
        if (fromProbe && answered)
            return;
        if (!fromProbe)
            answered = true;
        // Changed on a copy so that the comparison covers state and reason together: the same
        // refusal twice emits nothing, a new reason does.
        Availability next = m_availability;
        (system ? next.system : next.display) = available ? Support::Available : Support::Unavailable;
        (system ? next.systemReason : next.displayReason) = available ? QString() : reason;
        changed = next != m_availability;
        m_availability = next;
    }
    if (changed)
        Q_EMIT availabilityChanged();
}

void PowerAssertion::update(bool system, bool display)
{
    Pending toRequest;
    bool changed = false;
    {
        QMutexLocker locker(&m_lock);
        changed = applyLocked(system, display, toRequest);
    }
    dispatch(toRequest);
    if (changed)
        Q_EMIT assertionsChanged();
}

void PowerAssertion::enable()
{
    Pending toRequest;
    bool changed = false;
    {
        QMutexLocker locker(&m_lock);
        // A display assertion on its way counts as held: it stays wanted.
        const bool display = m_displayActive || (m_displayRequested && m_wantDisplay);
        changed = applyLocked(true, display, toRequest);
    }
    dispatch(toRequest);
    if (changed)
        Q_EMIT assertionsChanged();
}

void PowerAssertion::disable()
{
    update(false, false);
}

bool PowerAssertion::applyLocked(bool system, bool display, Pending &toRequest)
{
    bool changed = false;
    // The wish is stored even when nothing is sent, since the reply handler reads it. Wanting,
    // withdrawing and wanting again before the answer costs one request, and its grant is kept.
    m_wantSystem = system;
    m_wantDisplay = display;
    if (system && !m_systemActive && !m_systemRequested) {
        // Set under the lock, before the call goes out, so that two threads asking together send
        // one request.
        m_systemRequested = true;
        toRequest.system = true;
    } else if (!system && m_systemActive) {
        releaseSystemLocked();
        changed = true;
    }
    if (display && !m_displayActive && !m_displayRequested) {
        m_displayRequested = true;
        toRequest.display = true;
    } else if (!display && m_displayActive) {
        releaseDisplayLocked();
        changed = true;
    }
    return changed;
}

void PowerAssertion::releaseSystemLocked()
{
    // Zero is a valid descriptor, so -1 stands for none.
    if (m_systemID >= 0)
        ::close(m_systemID);
    m_systemID = -1;
    m_systemActive = false;
}

void PowerAssertion::releaseDisplayLocked()
{
    // UnInhibit needs the cookie, so the call is built before the field is reset; without a grant
    // there is no cookie to return.
    if (m_displayActive) {
        QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface,
                                                           QStringLiteral("UnInhibit"));
        call << m_displayID;
        // Sent without waiting for the answer: there is nothing to do if it fails,
        // and the screen saver drops our inhibitor anyway when we leave the bus.
        QDBusConnection::sessionBus().asyncCall(call);
    }
    m_displayID = 0;
    m_displayActive = false;
}

void PowerAssertion::dispatch(Pending toRequest)
{
    // Runs at once when called on the object's thread and is queued otherwise, because the reply
    // watcher is created as a child of this object.
    if (toRequest.system)
        QMetaObject::invokeMethod(this, &PowerAssertion::requestSystem);
    if (toRequest.display)
        QMetaObject::invokeMethod(this, &PowerAssertion::requestDisplay);
}

void PowerAssertion::requestSystem()
{
    QDBusMessage call = QDBusMessage::createMethodCall(loginService, loginPath, loginInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << who << systemReason << QStringLiteral("block");
    PendingCall::onFinished(QDBusConnection::systemBus().asyncCall(call), this,
                            [this](const QDBusPendingCall &finished) { handleSystemReply(finished); });
}

void PowerAssertion::requestDisplay()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverInterface, QStringLiteral("Inhibit"));
    call << who << displayReason;
    PendingCall::onFinished(QDBusConnection::sessionBus().asyncCall(call), this,
                            [this](const QDBusPendingCall &finished) { handleDisplayReply(finished); });
}

bool PowerAssertion::shouldLog(QString &lastLogged, const QString &failure)
{
    // Asked again at every check of the wish (every few seconds where the bus
    // is missing): the log hears of a cause once, and again only after a grant
    // or another cause.
    QMutexLocker locker(&m_lock);
    // Reasons A, A, then a grant, then A log the first and the last: the grant arrives as an empty
    // string, is stored, and makes the next A differ.
    if (failure == lastLogged)
        return false;
    lastLogged = failure;
    return !failure.isEmpty();
}

void PowerAssertion::handleSystemReply(const QDBusPendingCall &call)
{
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = call;
    int fd = -1;
    QString failure;
    // The reply closes its own descriptor when it goes, so the inhibitor is held through a
    // duplicate. Close-on-exec keeps a started program from inheriting it and holding the
    // inhibitor past our close. fd stays -1 in the first two branches.
    if (reply.isError())
        failure = reply.error().message();
    else if (!reply.value().isValid())
        failure = QStringLiteral("logind 沒有回傳有效的檔案描述元");
    else if ((fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0)) < 0)
        failure = QString::fromLocal8Bit(strerror(errno));

    bool changed = false;
    {
        QMutexLocker locker(&m_lock);
        m_systemRequested = false;
        if (fd >= 0 && m_wantSystem && !m_systemActive) {
            m_systemID = fd;
            m_systemActive = true;
            changed = true;
            // Ownership has passed to m_systemID; without this the close below would drop the
            // inhibitor just taken.
            fd = -1;
        }
    }
    if (fd >= 0)
        ::close(fd); // withdrawn while the request was on its way
    // A grant that came too late still shows that logind is available; a failed duplicate counts
    // as unavailable. learn() takes m_lock itself, so it must stay outside the block above.
    learn(true, failure.isEmpty(), failure, false);
    if (shouldLog(m_systemLogged, failure))
        logFailure(QStringLiteral("無法阻止系統閒置睡眠（logind）"), failure);
    if (changed)
        Q_EMIT assertionsChanged();
}

void PowerAssertion::handleDisplayReply(const QDBusPendingCall &call)
{
    const QDBusPendingReply<quint32> reply = call;
    if (reply.isError()) {
        {
            QMutexLocker locker(&m_lock);
            // Cleared on failure too, otherwise applyLocked() would take the request as still in
            // flight and not ask again.
            m_displayRequested = false;
        }
        learn(false, false, reply.error().message(), false);
        if (shouldLog(m_displayLogged, reply.error().message()))
            logFailure(QStringLiteral("無法阻止螢幕關閉（螢幕保護程式）"), reply.error().message());
        return;
    }
    learn(false, true, QString(), false);
    (void)shouldLog(m_displayLogged, QString());
    bool changed = false;
    {
        QMutexLocker locker(&m_lock);
        m_displayRequested = false;
        if (m_wantDisplay && !m_displayActive) {
            m_displayID = reply.value();
            m_displayActive = true;
            changed = true;
        } else {
            // Withdrawn while the request was on its way: hand the cookie back.
            m_displayActive = true;
            // The flag above is raised only because releaseDisplayLocked() sends UnInhibit just
            // for an active assertion. It is down again before the lock is released, so no other
            // thread sees it and no signal follows.
            m_displayID = reply.value();
            releaseDisplayLocked();
        }
    }
    if (changed)
        Q_EMIT assertionsChanged();
}

} // namespace Ostrel
