#pragma once

// Answers that come later: a route's handler may return without an answer and
// send it afterwards, from any thread, through the HttpReply it was given. The
// answers of one network thread of a server go through one HttpReplyQueue,
// which wakes that thread once for a whole burst of them rather than once each.

#include "core/server/HttpResponse.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace Ostrel {

class HttpReplyQueue
{
public:
    struct Entry
    {
        quint64 connection = 0;
        quint64 request = 0; // the request's number on its connection
        HttpResponse response;
    };

    // `deliver` runs on `receiver`'s thread with what arrived since the last
    // delivery.
    HttpReplyQueue(QObject *receiver, std::function<void(std::vector<Entry> &)> deliver);

    // Any thread. Dropped once the queue is detached.
    void post(Entry entry);
    // On the receiver's thread, before the receiver goes: later answers are
    // dropped, and a delivery already on its way does nothing.
    void detach();

private:
    void deliverPending();

    QMutex m_lock;
    QObject *m_receiver; // null once detached; guarded by m_lock
    bool m_wakePending = false;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_delivering; // receiver's thread only
    std::function<void(std::vector<Entry> &)> m_deliver;
};

// The answer to come of one request. A plain value: copies of it answer the
// same request, and only the first answer counts; an answer for a connection
// that has gone, or for a server that has stopped, is dropped.
class HttpReply
{
public:
    HttpReply() = default;
    HttpReply(std::shared_ptr<HttpReplyQueue> queue, quint64 connection, quint64 request)
        : m_queue(std::move(queue)), m_connection(connection), m_request(request)
    {
    }

    // Any thread; returns at once.
    void send(HttpResponse response) const;

private:
    std::shared_ptr<HttpReplyQueue> m_queue;
    quint64 m_connection = 0;
    quint64 m_request = 0;
};

} // namespace Ostrel
