#pragma once

// Cancellation for coroutines. QCoro 0.8 has none, so long-running model work
// takes one of these: the owner calls cancel(), and whoever does the work has
// registered what to do then (abort a network reply, end a wait). Copies share
// one state. Confined to one thread, like the services that use it.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace Ostrel {

class CancellationToken
{
public:
    // Removes its callback when destroyed, so a callback never outlives the
    // coroutine frame whose locals it touches.
    class [[nodiscard]] Registration
    {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();

    private:
        friend class CancellationToken;
        void reset();
        Registration(std::weak_ptr<struct CancellationState> state, quint64 id);
        std::weak_ptr<struct CancellationState> m_state;
        quint64 m_id = 0;
    };

    CancellationToken();

    // Cancels the token: every registered callback runs once, in registration
    // order. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` when the token is cancelled; at once when it already is.
    Registration onCancelled(std::function<void()> callback) const;

private:
    std::shared_ptr<struct CancellationState> m_state;
};

} // namespace Ostrel
