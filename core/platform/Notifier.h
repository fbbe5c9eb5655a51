#pragma once

// Local notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). There is no permission to
// ask for on this desktop: notifications count as authorised when the service
// answers, and when none answers a notification is written to the event log
// instead (category "notify", "<title>：<body>"), so it is never lost silently.
//
// Every D-Bus call is asynchronous: a notification service can live in this very
// process (tests, some shells), and a blocking call to it would deadlock. The
// object works on the thread it lives on (the shared one on the main thread);
// notify() and requestAuthorization() may be called from any thread.

#include "core/util/EnumStrings.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCall;

namespace Ostrel {

class Notifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notifier)

public:
    enum class Status { NotDetermined, Denied, Authorized, Unavailable };

    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString applicationName = QStringLiteral("Vorsk");
    // The default sound of the freedesktop sound theme for a new message.
    static inline const QString soundName = QStringLiteral("message-new-instant");
    // Identifiers remembered for replacing earlier notifications.
    static constexpr int maxRemembered = 256;

    // The process-wide instance, living on the application's main thread.
    static Notifier &shared();

    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    // Asks the service whether it is there and ignores the answer.
    void requestAuthorization();
    // True when the notification service answers.
    QCoro::Task<bool> requestAuthorizationAsync();
    // Authorized when the service answers, otherwise Unavailable.
    QCoro::Task<Status> status();

    // Shows the notification at once with the default sound. A notification with
    // the identifier of an earlier one takes its place. Without a service, the
    // event log gets an info entry "notify" instead.
    void notify(const QString &title, const QString &body, const QString &identifier);

private:
    struct Request
    {
        QString title;
        QString body;
        QString identifier;
    };
    struct Slot
    {
        quint32 id = 0;      // the service's number of the shown notification
        bool pending = false; // a Notify for this identifier awaits its answer
        std::optional<Request> queued;
    };

    void post(const Request &request);
    void send(const Request &request, quint32 replacesId);
    void handleReply(const Request &request, const QDBusPendingCall &call);
    void remember(const QString &identifier);
    static void writeToEventLog(const Request &request);

    QHash<QString, Slot> m_slots;
    QList<QString> m_order; // identifiers, oldest first
};

template<>
struct EnumStrings<Notifier::Status>
{
    static constexpr std::array table{
        EnumString{Notifier::Status::NotDetermined, u"notDetermined"},
        EnumString{Notifier::Status::Denied, u"denied"},
        EnumString{Notifier::Status::Authorized, u"authorized"},
        EnumString{Notifier::Status::Unavailable, u"unavailable"},
    };
};

} // namespace Ostrel
