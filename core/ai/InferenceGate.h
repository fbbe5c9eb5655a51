#pragma once

// The admission gate of model inferences: a fixed number of slots, and callers
// beyond them wait strictly first in, first out. QCoro 0.8 has no asynchronous
// semaphore, hence this one. A released slot passes straight to the oldest waiter
// (the running count does not drop), so a caller arriving at that moment still
// queues behind everyone already waiting. Confined to the owner's thread.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>

namespace Ostrel {

class InferenceGate
{
public:
    explicit InferenceGate(qint64 slots) : m_slots(slots) {}
    InferenceGate(const InferenceGate &) = delete;
    InferenceGate &operator=(const InferenceGate &) = delete;

    class Acquire
    {
    public:
        explicit Acquire(InferenceGate &gate) : m_gate(gate) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() noexcept;

    private:
        InferenceGate &m_gate;
        bool m_waited = false;
    };

    // co_await gate.acquire(): returns once the caller holds a slot. Waiters are
    // never dropped or timed out; each is resumed by a release().
    Acquire acquire() { return Acquire(*this); }
    // Gives a slot back: to the oldest waiter, resumed at once, or to the pool.
    void release();

    qint64 running() const { return m_running; }
    qint64 waitingCount() const { return m_waitingCount; }
    qint64 slots() const { return m_slots; }

private:
    const qint64 m_slots;
    qint64 m_running = 0;
    qint64 m_waitingCount = 0;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace Ostrel
