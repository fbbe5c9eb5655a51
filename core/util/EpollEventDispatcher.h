#pragma once

// An event dispatcher on Linux's epoll, in place of Qt's own (GLib's main loop
// on most desktops), for the threads that wake for nearly every event: the
// webhook server's network threads, and each account's processor and LINE
// client threads.
//
// GLib's loop hands every socket of the thread to poll() at each wake-up and
// then looks at each of them again; a thread of the server holds one
// descriptor per open connection, so each wake-up cost it in proportion to all
// of its connections. Here it costs in proportion to the sockets that have
// something to tell. GLib's loop also writes its eventfd for every event posted
// to the thread, even by the thread itself; here one write tells a whole burst,
// until the thread has taken it. Timers are few per thread and looked through
// at each turn.
//
// Installed on a thread before it starts (QThread::setEventDispatcher); serves
// everything Qt's event loop needs on that thread: posted events, socket
// notifiers, timers, interrupts. It does not iterate GLib's contexts: nothing
// on such a thread may wait for a GLib source (libsecret and GIO run on the
// keyring's thread, D-Bus on Qt's own).

#include <QAbstractEventDispatcher>

#include <atomic>
#include <chrono>
#include <unordered_map>
#include <vector>

struct epoll_event;

namespace Ostrel {

class EpollEventDispatcher final : public QAbstractEventDispatcher
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EpollEventDispatcher)

public:
    explicit EpollEventDispatcher(QObject *parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    using QAbstractEventDispatcher::registerTimer;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    // Any thread.
    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;

    struct Watched
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        QSocketNotifier *exception = nullptr;
        bool added = false; // in the epoll set
    };
    struct Timer
    {
        int id = 0;
        std::chrono::milliseconds interval{0};
        Qt::TimerType type = Qt::CoarseTimer;
        QObject *object = nullptr;
        Clock::time_point due;
        bool firing = false; // its event is being delivered: not again meanwhile
    };

    void watch(int fd, Watched &watched);
    int activateNotifiers(const epoll_event *ready, int count);
    int activateTimers();
    // Milliseconds to the earliest time-out, -1 when no timer runs.
    int timeToNextTimer() const;
    Timer *findTimer(int id);

    int m_epoll = -1;
    int m_wake = -1; // eventfd
    std::atomic<bool> m_wakePending{false};
    std::atomic<bool> m_interrupted{false};
    std::unordered_map<int, Watched> m_watched;
    std::vector<Timer> m_timers; // few at once on any of its threads
    std::vector<int> m_dueTimers; // scratch, reused
};

} // namespace Ostrel
