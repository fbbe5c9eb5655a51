#pragma once

// An awaitable that never resumes: the coroutine's frame is left as it is, and
// the coroutines waiting for it never hear back. For a coroutine whose objects
// went away while it waited (a service shut down, a client destroyed
// mid-request): resuming it, or its callers, would touch what is gone.

#include <coroutine>

namespace Ostrel {

struct Abandon
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

} // namespace Ostrel
