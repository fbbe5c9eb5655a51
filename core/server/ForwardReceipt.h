#pragma once

// What became of forwarding one webhook body to the shop's other services. The
// forwarder says how many deliveries it starts, and marks the receipt when one
// of those services accepted the body and when each delivery has ended; the
// message processor reads it when LINE refuses a reply because its token was
// already used. Only a service that actually received the webhook can have used
// the token, so when no forward was accepted the processor still pushes its answer.
//
// A service may answer the customer with the token before its answer to our
// forward arrives, so a processor that finds the receipt unsettled waits a little
// for it (see `patience`) before it decides.

#include <atomic>
#include <chrono>

namespace Ostrel {

class ForwardReceipt
{
public:
    // As long as one forward request may take: the forwarder's request time-out.
    static constexpr std::chrono::milliseconds patience{10000};

    // Any thread. Called once, before the first delivery starts.
    void expect(int deliveries) { m_open.fetch_add(deliveries); }
    // One delivery's body was accepted.
    void markDelivered() { m_delivered.store(true); }
    // One delivery ended, accepted or given up.
    void markFinished() { m_open.fetch_sub(1); }

    bool delivered() const { return m_delivered.load(); }
    // Nothing more can change the answer: a body was accepted, or every delivery ended.
    bool settled() const { return m_delivered.load() || m_open.load() <= 0; }

private:
    std::atomic<bool> m_delivered{false};
    std::atomic<int> m_open{0};
};

} // namespace Ostrel
