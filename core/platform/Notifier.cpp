/*
 * Shows desktop notifications and keeps, for each non-empty identifier, a slot with the number the
 * service gave, so that a later notification can replace it. notify() moves a request to the
 * object's thread, post() decides whether it goes out now or waits in its slot, send() makes the
 * call, and handleReply() stores the number and posts what waited. The slots and their order have
 * no lock, since they are touched only on that thread.
 */
#include "core/platform/Notifier.h"

#include "core/foundation/EventLog.h"
#include "core/platform/PendingCall.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QThread>
#include <QVariantMap>

namespace Ostrel {

namespace {

QDBusMessage serverInformationCall()
{
    return QDBusMessage::createMethodCall(Notifier::serviceName, Notifier::objectPath, Notifier::interfaceName,
                                          QStringLiteral("GetServerInformation"));
}

} // namespace

Notifier &Notifier::shared()
{
    static Notifier *const instance = [] {
        auto *created = new Notifier;
        // The first caller may be on another thread; the move works because the object still
        // belongs to the thread that just created it.
        if (auto *app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *instance;
}

Notifier::Notifier(QObject *parent) : QObject(parent) {}

Notifier::~Notifier() = default;

void Notifier::requestAuthorization()
{
    QMetaObject::invokeMethod(this, [this] {
        PendingCall::onFinished(QDBusConnection::sessionBus().asyncCall(serverInformationCall()), this,
                                [](const QDBusPendingCall &) {});
    });
}

QCoro::Task<bool> Notifier::requestAuthorizationAsync()
{
    const Status answer = co_await status();
    co_return answer == Status::Authorized;
}

QCoro::Task<Notifier::Status> Notifier::status()
{
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(serverInformationCall());
    co_return reply.type() == QDBusMessage::ReplyMessage ? Status::Authorized : Status::Unavailable;
}

void Notifier::notify(const QString &title, const QString &body, const QString &identifier)
{
    QMetaObject::invokeMethod(this, [this, request = Request{title, body, identifier}] { post(request); });
}

void Notifier::post(const Request &request)
{
    if (request.identifier.isEmpty()) {
        send(request, 0);
        return;
    }
    // This has to run before the slot reference is taken: it may remove entries from the hash,
    // which can invalidate references into it.
    remember(request.identifier);
    Slot &slot = m_slots[request.identifier];
    // At most one request waits: while the first is in flight, a second and then a third leave
    // only the third, which would have replaced the second anyway.
    if (slot.pending) {
        // Sent once the service has numbered the earlier one, so it can replace it.
        slot.queued = request;
        return;
    }
    slot.pending = true;
    send(request, slot.id);
}

void Notifier::send(const Request &request, quint32 replacesId)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), soundName);
    call << applicationName << replacesId << QString() << request.title << request.body << QStringList()
         << hints << qint32(-1);
    PendingCall::onFinished(QDBusConnection::sessionBus().asyncCall(call), this,
                            [this, request](const QDBusPendingCall &finished) { handleReply(request, finished); });
}

void Notifier::handleReply(const Request &request, const QDBusPendingCall &call)
{
    const QDBusPendingReply<quint32> reply = call;
    if (reply.isError())
        writeToEventLog(request);
    if (request.identifier.isEmpty())
        return;
    const auto found = m_slots.find(request.identifier);
    if (found == m_slots.end())
        return;
    // On an error the old number stays. If the first call went out with 0 and came back as 7, the
    // queued one goes out with 7.
    if (!reply.isError())
        found->id = reply.value();
    // Cleared before post(), which would otherwise queue the request again instead of sending it.
    found->pending = false;
    if (auto next = std::exchange(found->queued, std::nullopt))
        post(*next);
}

void Notifier::remember(const QString &identifier)
{
    if (m_slots.contains(identifier))
        return;
    m_order.append(identifier);
    // Forget the oldest identifiers whose notification is not in flight; a
    // forgotten one just shows as a new notification next time.
    for (auto it = m_order.begin(); m_order.size() > maxRemembered && std::next(it) != m_order.end();) {
        // A pending slot has to survive, because its reply still stores a number there. With 257
        // identifiers the oldest idle one goes; the loop stops before the last, which is the one
        // just added.
        if (m_slots.value(*it).pending) {
            ++it;
            continue;
        }
        m_slots.remove(*it);
        it = m_order.erase(it);
    }
}

void Notifier::writeToEventLog(const Request &request)
{
    EventLog::shared().info(QStringLiteral("notify"), request.title + u'：' + request.body);
}

} // namespace Ostrel
