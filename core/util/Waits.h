#pragma once

// The waits of one object's own coroutines (a pause, a network reply, one of its
// signals), which the object ends when it is destroyed. A coroutine suspended on
// something that goes with its object would otherwise never resume, and its frame,
// and the frames of the coroutines awaiting it, would never be freed.
//
// The owner holds a `Waits` and calls end() first thing in its destructor, while
// everything the resumed coroutines unwind through still exists. Each wait returns
// true when what it waited for happened and false when it was ended: the coroutine
// then returns at once without touching the owner, which is being destroyed (a
// `Watch` taken before the await tells it so further up). Waits begun after end()
// return false at once.
//
// An ordinary wake-up is delivered to a waker object of the wait's own in a later
// turn of the event loop, never inside the emitter's own event handling (the
// resumed coroutine may well destroy the reply, the timer's owner, or the owner
// itself). end() resumes synchronously. Confined to the owner's thread.

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace Ostrel {

class Waits
{
    struct Pending
    {
        std::coroutine_handle<> handle;
        QObject *waker = nullptr;
        bool resumed = false;
        bool ended = false;
    };
    struct State
    {
        bool ended = false;
        std::vector<std::shared_ptr<Pending>> pending;
    };

public:
    // What a coroutine keeps across an await to learn that its owner went meanwhile.
    class Watch
    {
    public:
        bool ended() const { return m_state->ended; }

    private:
        friend class Waits;
        explicit Watch(std::shared_ptr<const State> state) : m_state(std::move(state)) {}
        std::shared_ptr<const State> m_state;
    };

    Waits() = default;
    ~Waits() { end(); }
    Waits(const Waits &) = delete;
    Waits &operator=(const Waits &) = delete;

    Watch watch() const { return Watch(m_state); }
    bool ended() const { return m_state->ended; }

    // Resumes every pending wait with false, at once, and makes every later one
    // return false without waiting.
    void end();

    // Waits `duration`.
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration);
    // Waits until `reply` has finished or was deleted (a QPointer taken before
    // tells which).
    QCoro::Task<bool> reply(QNetworkReply *reply);
    // Waits until `sender` emits `signal`, is destroyed, or `timeout` has passed.
    // The signal's arguments must be queueable (registered meta types).
    template<class Sender, class Signal>
    QCoro::Task<bool> signal(const Sender *sender, Signal signal, std::chrono::milliseconds timeout)
    {
        Arm arm = [sender, signal, timeout](QObject *waker, const std::function<void()> &wake) {
            QObject::connect(sender, signal, waker, [wake] { wake(); }, Qt::QueuedConnection);
            QObject::connect(sender, &QObject::destroyed, waker, wake, Qt::QueuedConnection);
            startTimer(waker, timeout, wake);
        };
        return wait(std::move(arm));
    }

private:
    // Connects, with `waker` as the context, what ends the wait to `wake`.
    using Arm = std::function<void(QObject *waker, const std::function<void()> &wake)>;

    QCoro::Task<bool> wait(Arm arm);
    static void startTimer(QObject *waker, std::chrono::milliseconds duration, const std::function<void()> &wake);
    static void resume(const std::shared_ptr<Pending> &pending, bool ended);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace Ostrel
