#pragma once

// What became of forwarding one webhook body to the shop's other services. The
// forwarder says how many deliveries it starts, and marks the receipt when one
// of those services accepted the body and when each delivery has ended; the
// message processor reads it when LINE refuses a reply because its token was
// already used. Only a service that actually received the webhook can have used
// the token, so when no forward was accepted the processor still pushes its answer.
//
// A service may answer the customer with the token before its answer to our
// forward arrives, and the forwarder retries a refused forward after pauses, so a
// processor that finds the receipt unsettled waits for it, at most for as long as
// the forwarder's whole schedule may take (see `patience`), before it decides.

#include <QtGlobal>

#include <atomic>
#include <chrono>

namespace Ostrel {

class ForwardReceipt
{
public:
    // Any thread. Called once, before the first delivery starts, with the longest
    // the deliveries may take: every attempt's time-out and every pause between.
    void expect(int deliveries, std::chrono::milliseconds longest)
    {
        m_patienceMs.store(longest.count());
        m_open.fetch_add(deliveries);
    }
    // One delivery's body was accepted.
    void markDelivered() { m_delivered.store(true); }
    // One delivery ended, accepted or given up.
    void markFinished() { m_open.fetch_sub(1); }

    bool delivered() const { return m_delivered.load(); }
    // How long a reader waits for the receipt to settle: the deliveries' longest.
    std::chrono::milliseconds patience() const { return std::chrono::milliseconds(m_patienceMs.load()); }
    // Nothing more can change the answer: a body was accepted, or every delivery ended.
    bool settled() const { return m_delivered.load() || m_open.load() <= 0; }

private:
    std::atomic<bool> m_delivered{false};
    std::atomic<int> m_open{0};
    std::atomic<qint64> m_patienceMs{0};
};

} // namespace Ostrel
