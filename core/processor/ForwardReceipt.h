#pragma once

// What became of forwarding one webhook body to the shop's other services. The
// forwarding hook marks it when one of those services accepted the body; the
// message processor reads it when LINE refuses a reply because its token was
// already used. Only a service that actually received the webhook can have used
// the token, so without an accepted forward the processor still pushes its answer.

#include <atomic>

namespace Ostrel {

class ForwardReceipt
{
public:
    // Any thread.
    void markDelivered() { m_delivered.store(true); }
    bool delivered() const { return m_delivered.load(); }

private:
    std::atomic<bool> m_delivered{false};
};

} // namespace Ostrel
