#pragma once

// The local HTTP/1.1 endpoint at which LINE's webhook requests arrive, on
// 127.0.0.1 only. For every webhook request it finds the account, enforces the
// body limit and the signature, calls the account's forwarding hook, decodes
// the body and hands the events over, and answers at once: the answer never
// waits for the processing of the events.
//
// Routes: GET /health, POST /webhook (the default account), POST
// /webhook/<account>; everything else is 404. The server runs on threads of
// its own (two network threads, one of them also the listener's, and a pool of
// workers for large bodies); start() and stop() are called from the thread that
// owns the object.

#include "core/foundation/EventLog.h"
#include "core/server/HttpApplication.h"
#include "core/server/WebhookTarget.h"
#include "core/util/Expected.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace Ostrel {

class WebhookEventQueue;

struct WebhookServerError
{
    enum class Kind { StartTimeout, Cancelled };
    Kind kind = Kind::StartTimeout;
    QString domain;
    int code = 0;
    QString message; // user-facing
};

// How the server holds up against hostile traffic; the defaults are the
// production values, tests shorten them.
struct WebhookServerHardening
{
    std::chrono::milliseconds headerTimeout{10000};
    std::chrono::milliseconds bodyTimeout{30000};
    std::chrono::milliseconds writeTimeout{10000};
    int maxConnections = 256;
    // Warnings about unknown accounts, missing secrets and bad signatures:
    // this many per kind and window are logged one by one, the rest counted.
    int warningBurst = 5;
    std::chrono::milliseconds warningWindow{60000};
};

class WebhookServer final
{
    Q_DISABLE_COPY_MOVE(WebhookServer)

public:
    // The largest accepted webhook body, in bytes.
    static constexpr qsizetype maxBodyBytes = 1048576;
    // The word that names this application in the health answer; the start-up
    // probe and the public health check accept only answers that contain it.
    static constexpr QStringView serviceMarker = u"vorsk";
    // The health answer: exactly these two members, in this order.
    static QByteArray healthBody();
    // The header of the health answer that carries the nonce of one start, so
    // the start-up probe can tell this server from any other process that holds
    // the port and answers like it.
    static constexpr QByteArrayView instanceHeader = "X-Vorsk-Instance";

    using Hardening = WebhookServerHardening;

    WebhookServer(quint16 port, WebhookResolver resolver, EventLog &log, Hardening hardening = {});
    // A resolver that never answers nothing: every account gets the provider's
    // secret, the one events handler and no forwarding hook.
    WebhookServer(quint16 port, WebhookSecretProvider secretProvider, WebhookTarget::Handler onEvents, EventLog &log,
                  Hardening hardening = {});
    ~WebhookServer();

    // The configured port; after a start with port 0, the one that was bound.
    quint16 port() const;

    // Starts the server and returns once the start-up probe has seen this very
    // server answer its health route. A second call while a server task exists
    // returns at once.
    QCoro::Task<Expected<void, WebhookServerError>> start();
    // Shuts the listener and every connection, forgets the task. Harmless when
    // nothing runs.
    void stop();
    bool isRunning() const;

    // True when the health route on 127.0.0.1 at that port answers 200 with the
    // service marker. Never throws.
    static QCoro::Task<bool> probeLocal(quint16 port);

    // The router and settings of the server; called on the server's thread with
    // the nonce of the start and the queue that hands events over.
    HttpApplication buildApplication(const QByteArray &instanceNonce, WebhookEventQueue &events) const;

    struct Shared;
    class Task;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Task> m_task;
    quint64 m_generation = 0;
};

} // namespace Ostrel
