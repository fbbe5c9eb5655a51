#pragma once

// Keeps the machine, and optionally its display, from idle sleep while the
// assistant must stay reachable.
//
//   system:  logind's idle inhibitor, org.freedesktop.login1.Manager.Inhibit("idle",
//            "Vorsk", reason, "block") on the system bus. logind keeps the inhibitor
//            while we hold the file descriptor it returns; closing it releases it.
//   display: org.freedesktop.ScreenSaver.Inhibit("Vorsk", reason) on the session bus,
//            which returns a cookie; UnInhibit(cookie) releases it.
//
// update() may be called from any thread and is atomic with respect to the others.
// Releasing takes effect at once. Asking for an assertion sends the request without
// waiting (the D-Bus calls run on the object's own thread); the flag becomes true when
// the system grants it, and assertionsChanged() is emitted. A missing bus or service
// is logged (category "power", once per cause) and leaves the flag false, so the next update() with
// the same wish asks again. A grant that arrives after the wish was withdrawn is
// released at once.

#include <QMutex>
#include <QObject>
#include <QString>

class QDBusPendingCall;

namespace Ostrel {

class PowerAssertion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PowerAssertion)

public:
    // The reasons the system shows for the two assertions.
    static inline const QString systemReason = QStringLiteral("Vorsk：保持喚醒以接收 LINE 訊息");
    static inline const QString displayReason = QStringLiteral("Vorsk：保持螢幕開啟");
    static inline const QString who = QStringLiteral("Vorsk");

    explicit PowerAssertion(QObject *parent = nullptr);
    // Releases both, as disable().
    ~PowerAssertion() override;

    bool isActive() const;
    bool isDisplayActive() const;

    // Whether this desktop can keep the machine (logind) and the display (the
    // screen saver service) awake, as far as is known: learnt from probe() and
    // from every answer to a request; a refusal carries the bus's reason.
    enum class Support { Unknown, Available, Unavailable };
    struct Availability
    {
        Support system = Support::Unknown;
        Support display = Support::Unknown;
        QString systemReason;
        QString displayReason;

        friend bool operator==(const Availability &, const Availability &) = default;
    };
    Availability availability() const;
    // Asks both services whether they answer (a D-Bus ping), without waiting and
    // without asking for anything; availabilityChanged() follows what is learnt.
    void probe();

    void update(bool system, bool display);
    // Holds the system assertion; the display assertion stays as it is.
    void enable();
    void disable();

Q_SIGNALS:
    // An assertion was granted or released.
    void assertionsChanged();
    void availabilityChanged();

private:
    struct Pending
    {
        bool system = false;
        bool display = false;
    };

    // Under m_lock: records the wish, releases what is no longer wanted and tells
    // which requests to send. Returns whether a flag changed.
    bool applyLocked(bool system, bool display, Pending &toRequest);
    void releaseSystemLocked();
    void releaseDisplayLocked();
    void dispatch(Pending toRequest);
    void requestSystem();
    void requestDisplay();
    void handleSystemReply(const QDBusPendingCall &call);
    void handleDisplayReply(const QDBusPendingCall &call);
    // Records what an answer showed; `fromProbe` never overrides an answer to a request.
    void learn(bool system, bool available, const QString &reason, bool fromProbe);
    // Whether a request's failure (empty: a grant) is to be logged: not when it
    // is the one logged last for that assertion. Records it.
    bool shouldLog(QString &lastLogged, const QString &failure);

    mutable QMutex m_lock;
    int m_systemID = -1;       // the inhibitor's file descriptor while held
    quint32 m_displayID = 0;   // the screen saver's cookie while held
    bool m_systemActive = false;
    bool m_displayActive = false;
    bool m_wantSystem = false;
    bool m_wantDisplay = false;
    bool m_systemRequested = false;  // an Inhibit call awaits its answer
    bool m_displayRequested = false;
    Availability m_availability;
    bool m_systemAnswered = false;  // a request (not a probe) was answered
    bool m_displayAnswered = false;
    QString m_systemLogged;  // the last failure logged (under m_lock); empty after a grant
    QString m_displayLogged;
};

} // namespace Ostrel
