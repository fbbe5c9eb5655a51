#include "core/server/HttpReply.h"

namespace Ostrel {

HttpReplyQueue::HttpReplyQueue(QObject *receiver, std::function<void(std::vector<Entry> &)> deliver)
    : m_receiver(receiver), m_deliver(std::move(deliver))
{
}

void HttpReplyQueue::post(Entry entry)
{
    QMutexLocker locker(&m_lock);
    if (!m_receiver)
        return;
    m_entries.push_back(std::move(entry));
    if (m_wakePending)
        return; // the wake-up on its way takes this one along
    m_wakePending = true;
    // Under the lock, so the receiver cannot go in between: detach() takes the
    // lock first, and the receiver's end drops the events posted to it.
    QMetaObject::invokeMethod(m_receiver, [this] { deliverPending(); }, Qt::QueuedConnection);
}

void HttpReplyQueue::detach()
{
    QMutexLocker locker(&m_lock);
    m_receiver = nullptr;
    m_entries.clear();
}

void HttpReplyQueue::deliverPending()
{
    {
        QMutexLocker locker(&m_lock);
        if (!m_receiver)
            return;
        m_wakePending = false;
        m_delivering.swap(m_entries);
    }
    m_deliver(m_delivering);
    m_delivering.clear(); // keeps its capacity for the next burst
}

void HttpReply::send(HttpResponse response) const
{
    if (m_queue)
        m_queue->post({m_connection, m_request, std::move(response)});
}

} // namespace Ostrel
