/*
 * Keeps a shared list of callbacks that cancel() empties and runs. Tokens own that state, while a
 * registration holds a weak reference and the id of its entry, which it erases when it is
 * overwritten or destroyed.
 */
#include "core/ai/CancellationToken.h"

#include <algorithm>
#include <utility>

namespace Ostrel {

struct CancellationState
{
    bool cancelled = false;
    // Ids start at 1 because 0 marks a registration that holds nothing.
    quint64 nextId = 1;
    std::vector<std::pair<quint64, std::function<void()>>> callbacks;
};

CancellationToken::Registration::Registration(std::weak_ptr<CancellationState> state, quint64 id)
    : m_state(std::move(state)), m_id(id)
{
}

// Zeroing the source's id keeps its destructor from erasing the callback that now belongs to this
// object.
CancellationToken::Registration::Registration(Registration &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

CancellationToken::Registration &CancellationToken::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        // Without this, the callback held so far would stay in the list with no owner to remove
        // it.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationToken::Registration::~Registration()
{
    reset();
}

void CancellationToken::Registration::reset()
{
    if (m_id == 0)
        return;
    // The lock fails once the last token is gone, and the callbacks went with it.
    if (auto state = m_state.lock()) {
        auto &callbacks = state->callbacks;
        callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(),
                                       [this](const auto &entry) { return entry.first == m_id; }),
                        callbacks.end());
    }
    m_id = 0;
}

CancellationToken::CancellationToken() : m_state(std::make_shared<CancellationState>()) {}

void CancellationToken::cancel() const
{
    if (m_state->cancelled)
        return;
    // Set before the callbacks run, so a nested cancel() returns at once.
    m_state->cancelled = true;
    // A callback may drop its own or another registration while we run them.
    const auto callbacks = std::exchange(m_state->callbacks, {});
    const auto keepAlive = m_state;
    for (const auto &entry : callbacks)
        entry.second();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled;
}

CancellationToken::Registration CancellationToken::onCancelled(std::function<void()> callback) const
{
    if (m_state->cancelled) {
        // Runs before the caller receives the registration, which is empty because nothing was
        // stored.
        callback();
        return {};
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace_back(id, std::move(callback));
    return Registration(m_state, id);
}

} // namespace Ostrel
