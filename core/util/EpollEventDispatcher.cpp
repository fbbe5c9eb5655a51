#include "core/util/EpollEventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Ostrel {

namespace {

// Events taken from the kernel per wake-up; more wait for the next round.
constexpr int readyAtOnce = 64;

quint32 interestOf(const QSocketNotifier *read, const QSocketNotifier *write, const QSocketNotifier *exception)
{
    quint32 events = 0;
    if (read)
        events |= EPOLLIN;
    if (write)
        events |= EPOLLOUT;
    if (exception)
        events |= EPOLLPRI;
    return events;
}

} // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject *parent) : QAbstractEventDispatcher(parent)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0)
        qFatal("EpollEventDispatcher: cannot create its epoll set or eventfd (errno %d)", errno);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

void EpollEventDispatcher::watch(int fd, Watched &watched)
{
    epoll_event event{};
    event.events = interestOf(watched.read, watched.write, watched.exception);
    event.data.fd = fd;
    if (event.events == 0) {
        if (watched.added)
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr); // fails harmlessly when the fd is closed already
        m_watched.erase(fd);
        return;
    }
    // A descriptor closed while watched left the set by itself, and its
    // number may be in use again: add what is not there, change what is.
    int done = ::epoll_ctl(m_epoll, watched.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
    if (done < 0 && errno == ENOENT)
        done = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    else if (done < 0 && errno == EEXIST)
        done = ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
    if (done < 0)
        qWarning("EpollEventDispatcher: cannot watch socket %d (errno %d)", fd, errno);
    watched.added = done == 0;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    Watched &watched = m_watched[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        watched.read = notifier;
        break;
    case QSocketNotifier::Write:
        watched.write = notifier;
        break;
    case QSocketNotifier::Exception:
        watched.exception = notifier;
        break;
    }
    watch(fd, watched);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const auto found = m_watched.find(fd);
    if (found == m_watched.end())
        return;
    Watched &watched = found->second;
    bool changed = false;
    for (QSocketNotifier **slot : {&watched.read, &watched.write, &watched.exception}) {
        if (*slot == notifier) {
            *slot = nullptr;
            changed = true;
        }
    }
    // One that was replaced by a newer notifier of its descriptor's number
    // leaves that one as it is.
    if (changed)
        watch(fd, watched);
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    Timer timer;
    timer.id = timerId;
    timer.interval = std::chrono::milliseconds(std::max<qint64>(interval, 0));
    timer.type = timerType;
    timer.object = object;
    timer.due = Clock::now() + timer.interval;
    m_timers.push_back(timer);
}

EpollEventDispatcher::Timer *EpollEventDispatcher::findTimer(int id)
{
    const auto found = std::find_if(m_timers.begin(), m_timers.end(), [id](const Timer &t) { return t.id == id; });
    return found == m_timers.end() ? nullptr : &*found;
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    Timer *timer = findTimer(timerId);
    if (!timer)
        return false;
    *timer = m_timers.back();
    m_timers.pop_back();
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject *object)
{
    const auto before = m_timers.size();
    std::erase_if(m_timers, [object](const Timer &t) { return t.object == object; });
    return m_timers.size() != before;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> timers;
    for (const Timer &t : m_timers) {
        if (t.object == object)
            timers.append(TimerInfo(t.id, int(std::min<qint64>(t.interval.count(), INT_MAX)), t.type));
    }
    return timers;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const Timer *timer = findTimer(timerId);
    if (!timer)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer->due - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, INT_MAX));
}

void EpollEventDispatcher::wakeUp()
{
    // One write until the thread has taken it, however many events are posted.
    if (!m_wakePending.exchange(true, std::memory_order_acq_rel)) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
}

void EpollEventDispatcher::interrupt()
{
    m_interrupted.store(true, std::memory_order_release);
    wakeUp();
}

int EpollEventDispatcher::timeToNextTimer() const
{
    if (m_timers.empty())
        return -1;
    Clock::time_point earliest = Clock::time_point::max();
    for (const Timer &t : m_timers) {
        if (!t.firing)
            earliest = std::min(earliest, t.due);
    }
    if (earliest == Clock::time_point::max())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, INT_MAX));
}

int EpollEventDispatcher::activateTimers()
{
    if (m_timers.empty())
        return 0;
    const Clock::time_point now = Clock::now();
    m_dueTimers.clear();
    for (const Timer &t : m_timers) {
        if (!t.firing && t.due <= now)
            m_dueTimers.push_back(t.id);
    }
    int fired = 0;
    // Each one looked up again: an earlier one's handler may have stopped
    // or restarted it.
    for (const int id : m_dueTimers) {
        Timer *timer = findTimer(id);
        if (!timer || timer->firing || timer->due > now)
            continue;
        // The next time-out counts from this one, or from now when the thread
        // was held up past a whole interval.
        timer->due += timer->interval;
        if (timer->due <= now)
            timer->due = now + timer->interval;
        timer->firing = true;
        QObject *object = timer->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        ++fired;
        if (Timer *still = findTimer(id))
            still->firing = false;
    }
    return fired;
}

int EpollEventDispatcher::activateNotifiers(const epoll_event *ready, int count)
{
    int activated = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = ready[i].data.fd;
        const quint32 events = ready[i].events;
        if (fd == m_wake)
            continue;
        // Each notifier looked up again just before it is told: an earlier
        // one's handler may have closed or changed it.
        const auto tell = [&](QSocketNotifier *Watched::*which) {
            const auto found = m_watched.find(fd);
            if (found == m_watched.end())
                return;
            QSocketNotifier *notifier = found->second.*which;
            if (!notifier || !notifier->isEnabled())
                return;
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(notifier, &event);
            ++activated;
        };
        // A hang-up or an error is told to the readers and writers, who find
        // it out in their read or write; as in Qt's own dispatchers.
        if (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))
            tell(&Watched::read);
        if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))
            tell(&Watched::write);
        if (events & EPOLLPRI)
            tell(&Watched::exception);
    }
    return activated;
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted.store(false, std::memory_order_relaxed);
    Q_EMIT awake();
    QCoreApplication::sendPostedEvents();

    const bool includeTimers = !flags.testFlag(QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = flags.testFlag(QEventLoop::WaitForMoreEvents)
                         && !m_interrupted.load(std::memory_order_acquire);
    if (canWait)
        Q_EMIT aboutToBlock();
    if (m_interrupted.load(std::memory_order_acquire))
        return false;

    int timeout = 0;
    if (canWait)
        timeout = includeTimers ? timeToNextTimer() : -1;

    epoll_event events[readyAtOnce];
    int ready = ::epoll_wait(m_epoll, events, readyAtOnce, timeout);
    if (ready < 0)
        ready = 0; // EINTR: the caller's loop comes round again
    int handled = 0;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == m_wake) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t taken = ::read(m_wake, &count, sizeof count);
            // Posted events after this are told by a write of their own.
            m_wakePending.store(false, std::memory_order_release);
            ++handled;
            // The ones that woke the thread go before the sockets that became
            // ready meanwhile: on a server's network thread they are answers
            // that their clients wait for (each written at once), while the
            // sockets are new requests, whose reading and decoding would
            // otherwise hold up every answer of the burst.
            QCoreApplication::sendPostedEvents();
        }
    }
    // From the stack: a handler that runs an event loop of its own comes
    // through here again meanwhile.
    if (includeNotifiers)
        handled += activateNotifiers(events, ready);
    if (includeTimers)
        handled += activateTimers();
    return handled > 0;
}

} // namespace Ostrel
