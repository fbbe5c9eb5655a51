#include "core/ai/InferenceGate.h"

namespace Ostrel {

bool InferenceGate::Acquire::await_ready() noexcept
{
    // Only while nobody waits: a newcomer never overtakes the queue.
    if (m_gate.m_running < m_gate.m_slots && m_gate.m_waiters.empty()) {
        ++m_gate.m_running;
        return true;
    }
    return false;
}

void InferenceGate::Acquire::await_suspend(std::coroutine_handle<> waiter)
{
    m_waited = true;
    ++m_gate.m_waitingCount;
    m_gate.m_waiters.push_back(waiter);
}

void InferenceGate::Acquire::await_resume() noexcept
{
    // The slot was handed over by release(); running stays as it was.
    if (m_waited)
        --m_gate.m_waitingCount;
}

void InferenceGate::release()
{
    if (!m_waiters.empty()) {
        const auto next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
        return;
    }
    if (m_running > 0)
        --m_running;
}

} // namespace Ostrel
