#include "core/util/Waits.h"

#include <algorithm>
#include <utility>

namespace Ostrel {

namespace {

struct Suspend
{
    std::coroutine_handle<> *slot;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { *slot = handle; }
    void await_resume() const noexcept {}
};

} // namespace

void Waits::end()
{
    if (m_state->ended)
        return;
    m_state->ended = true;
    // Taken out first: a resumed coroutine removes its own entry.
    const std::vector<std::shared_ptr<Pending>> pending = std::exchange(m_state->pending, {});
    for (const auto &entry : pending)
        resume(entry, true);
}

void Waits::resume(const std::shared_ptr<Pending> &pending, bool ended)
{
    if (std::exchange(pending->resumed, true))
        return;
    pending->ended = ended;
    QObject *const waker = std::exchange(pending->waker, nullptr);
    if (ended)
        delete waker; // not in one of its events: end() is called by the owner
    else
        waker->deleteLater(); // this runs in one of the waker's own events
    pending->handle.resume();
}

void Waits::startTimer(QObject *waker, std::chrono::milliseconds duration, const std::function<void()> &wake)
{
    auto *timer = new QTimer(waker);
    timer->setSingleShot(true);
    // A coarse timer (Qt's default) may fire up to a twentieth early: a 6 s retry
    // delay would then end after 5.7 s.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, waker, wake, Qt::QueuedConnection);
    timer->start(std::max(duration, std::chrono::milliseconds(0)));
}

QCoro::Task<bool> Waits::wait(Arm arm)
{
    const std::shared_ptr<State> state = m_state;
    if (state->ended)
        co_return false;
    auto pending = std::make_shared<Pending>();
    pending->waker = new QObject;
    const std::weak_ptr<Pending> weak = pending;
    const std::function<void()> wake = [weak] {
        if (const auto entry = weak.lock())
            resume(entry, false);
    };
    arm(pending->waker, wake);
    state->pending.push_back(pending);
    Suspend suspend{&pending->handle};
    co_await suspend;
    std::erase(state->pending, pending);
    co_return !pending->ended;
}

QCoro::Task<bool> Waits::sleep(std::chrono::milliseconds duration)
{
    Arm arm = [duration](QObject *waker, const std::function<void()> &wake) { startTimer(waker, duration, wake); };
    return wait(std::move(arm));
}

QCoro::Task<bool> Waits::reply(QNetworkReply *reply)
{
    if (m_state->ended)
        co_return false;
    if (reply->isFinished())
        co_return true;
    Arm arm = [reply](QObject *waker, const std::function<void()> &wake) {
        QObject::connect(reply, &QNetworkReply::finished, waker, wake, Qt::QueuedConnection);
        QObject::connect(reply, &QObject::destroyed, waker, wake, Qt::QueuedConnection);
    };
    // Started here, before anything of this object could go.
    auto waiting = wait(std::move(arm));
    co_return co_await waiting;
}

} // namespace Ostrel
