#include "core/server/WebhookServer.h"

#include "core/line/LineSignature.h"
#include "core/util/EpollEventDispatcher.h"
#include "core/server/HttpFetch.h"
#include "core/server/HttpServer.h"
#include "core/server/WarningThrottle.h"
#include "core/server/WebhookEventQueue.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPromise>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

namespace Ostrel {

namespace {

const QString category = QStringLiteral("webhook");

constexpr int startProbeAttempts = 30;
constexpr std::chrono::milliseconds startProbePause{100};
constexpr std::chrono::milliseconds probeTimeout{1000};

QByteArray newNonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

QCoro::Task<bool> probe(QNetworkAccessManager &client, quint16 port, QByteArray nonce)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/health").arg(port));
    const QNetworkRequest request = HttpFetch::request(url);
    const QByteArray verb("GET");
    auto sending = HttpFetch::send(client, verb, request, {}, probeTimeout);
    const auto result = co_await sending;
    if (result.status != 200 || !QString::fromUtf8(result.body).contains(WebhookServer::serviceMarker))
        co_return false;
    co_return nonce.isEmpty() || result.header(WebhookServer::instanceHeader) == nonce;
}

// A body up to this size is verified, decoded and handed to an intake that
// answers later on its network thread itself, when its secret is known
// without waiting: that costs less than the trip to a worker and back. A larger
// one would hold up the other connections meanwhile.
constexpr qsizetype onThreadBodyBytes = 64 * 1024;

// Two network threads: with one, that thread was busy nearly a whole core at
// 64 connections of small bodies, and at 16 connections every answer waited
// for its turn on it behind the other requests of the same commit.
constexpr int networkThreads = 2;

// What the head step found, carried to the later steps.
struct WebhookContext
{
    std::optional<QString> account; // as in the path; nothing for the default route
    WebhookTarget target;
    quint64 ticket = 0; // the request's place in its account's order of hand-over; 0: none
    // The secret, when the request is handled on its network thread (known
    // without waiting at its arrival).
    std::optional<std::optional<QString>> secret;
};

// The warnings of intakes that answer later, from whichever thread they answer
// on, for as long as the server's throttle exists.
struct LateWarnings
{
    QMutex lock;
    WarningThrottle *throttle = nullptr;

    void intakeRefused()
    {
        QMutexLocker locker(&lock);
        if (throttle)
            throttle->warn(QStringLiteral("intake"), QStringLiteral("webhook 事件無法保存，已請 LINE 重送"),
                           QStringLiteral("webhook 事件無法保存，已請 LINE 重送"));
    }
};

// The steps of one webhook request: the head and the arrival on the
// connection's network thread, the rest there or on a worker thread. The
// network threads run them side by side; what they share is either read only,
// safe on any thread (the resolver, the throttle, the hand-over queue) or
// under a lock of its own (the tickets, used only by bodies handed over
// through the queue).
struct WebhookHandling
{
    WebhookHandling() : late(std::make_shared<LateWarnings>()) {}
    ~WebhookHandling()
    {
        QMutexLocker locker(&late->lock);
        late->throttle = nullptr;
    }
    Q_DISABLE_COPY_MOVE(WebhookHandling)

    std::shared_ptr<WebhookServer::Shared> shared;
    WebhookEventQueue *events = nullptr;
    std::unique_ptr<WarningThrottle> throttle;
    std::shared_ptr<LateWarnings> late;
    QMutex ticketLock;
    QHash<QString, quint64> lastTicket; // under ticketLock

    std::optional<HttpResponse> head(HttpExchange &exchange);
    void arrived(HttpExchange &exchange);
    bool offload(const HttpExchange &exchange) const;
    void request(HttpExchange &exchange, const HttpReply &reply);

private:
    HttpResponse handOver(HttpExchange &exchange);
    // The checks before any hand-over: the secret, the signature, the
    // forwarding hook, the decoding. An answer when the request ends there.
    std::optional<HttpResponse> verify(HttpExchange &exchange, const std::optional<QString> &secret,
                                       std::optional<LineWebhookBody> &decoded);
};

} // namespace

struct WebhookServer::Shared
{
    quint16 configuredPort = 0;
    WebhookResolver resolver;
    EventLog *log = nullptr;
    Hardening hardening;

    mutable QMutex lock;
    bool running = false;
    quint16 boundPort = 0;
    quint64 generation = 0; // moves on at every stop(), so a start() under way sees it was cancelled

    bool isCurrent(quint64 g) const
    {
        QMutexLocker locker(&lock);
        return generation == g;
    }
};

// The running server: its own thread with the listener and the hand-over queue.
class WebhookServer::Task final : public QThread
{
public:
    using Factory = std::function<HttpApplication(WebhookEventQueue &)>;

    Task(std::shared_ptr<Shared> shared, Factory factory) : m_shared(std::move(shared)), m_factory(std::move(factory))
    {
        setObjectName(QStringLiteral("webhook-server"));
        // The listener's thread is a network thread too.
        setEventDispatcher(new EpollEventDispatcher);
        m_bound.start();
    }

    ~Task() override
    {
        quit();
        wait();
    }

    // The bound port, or 0 when the address could not be bound.
    QFuture<quint16> bound() { return m_bound.future(); }

protected:
    void run() override
    {
        HttpServer server(m_factory(m_events));
        if (!server.listen()) {
            // The end is logged before start() hears of it.
            ended(server.errorString());
            m_bound.addResult(quint16(0));
            m_bound.finish();
            return;
        }
        {
            QMutexLocker locker(&m_shared->lock);
            m_shared->boundPort = server.serverPort();
        }
        m_bound.addResult(server.serverPort());
        m_bound.finish();
        exec();
        server.close();
        ended(std::nullopt);
    }

private:
    void ended(const std::optional<QString> &failure)
    {
        if (failure)
            m_shared->log->error(category, QStringLiteral("HTTP 服務結束：") + *failure);
        QMutexLocker locker(&m_shared->lock);
        m_shared->running = false;
    }

    std::shared_ptr<Shared> m_shared;
    Factory m_factory;
    WebhookEventQueue m_events;
    QPromise<quint16> m_bound;
};

std::optional<HttpResponse> WebhookHandling::head(HttpExchange &exchange)
{
    std::optional<QString> account;
    if (exchange.parameters.contains(QStringLiteral("account")))
        account = exchange.parameters.value(QStringLiteral("account"));
    auto target = shared->resolver(account);
    if (!target) {
        const QString shown = account ? WarningThrottle::sanitized(*account) : QStringLiteral("(預設)");
        throttle->warn(QStringLiteral("unknown"), QStringLiteral("收到未知帳號的 webhook"),
                       QStringLiteral("收到未知帳號的 webhook：") + shown);
        return HttpResponse::empty(404); // the body is never read
    }
    exchange.context = WebhookContext{std::move(account), std::move(*target), 0, std::nullopt};
    return std::nullopt;
}

void WebhookHandling::arrived(HttpExchange &exchange)
{
    auto &context = *std::any_cast<WebhookContext>(&exchange.context);
    const WebhookTarget &target = context.target;
    // An intake keeps its own order (the journal's); only bodies handed over
    // through the queue take a ticket. Whole requests of one account that
    // arrive one after the other take their tickets in that order, on
    // whichever network threads they arrive.
    if (!target.intakeThen && !target.intake) {
        QMutexLocker locker(&ticketLock);
        context.ticket = ++lastTicket[context.account.value_or(QString())];
    }
    if (target.intakeThen && target.cachedSecret && exchange.request.body.size() <= onThreadBodyBytes)
        context.secret = target.cachedSecret();
}

bool WebhookHandling::offload(const HttpExchange &exchange) const
{
    // Without the secret at hand, the read may wait for the keyring.
    return !std::any_cast<WebhookContext>(&exchange.context)->secret;
}

std::optional<HttpResponse> WebhookHandling::verify(HttpExchange &exchange, const std::optional<QString> &secret,
                                                    std::optional<LineWebhookBody> &decoded)
{
    const WebhookTarget &target = std::any_cast<WebhookContext>(&exchange.context)->target;
    const QByteArray &body = exchange.request.body;
    std::optional<QString> signature;
    if (const auto header = exchange.request.header("x-line-signature"))
        signature = QString::fromLatin1(*header); // byte for byte, so it can be passed on unchanged

    if (!secret || secret->isEmpty()) {
        throttle->warn(QStringLiteral("nosecret"), QStringLiteral("收到 webhook 但帳號尚未設定 Channel Secret"),
                       QStringLiteral("收到 webhook 但帳號尚未設定 Channel Secret"));
        return HttpResponse::empty(401);
    }
    // Two signatures cannot both be the one LINE sent, and a proxy or the
    // forwarding target might read the other one: such a request is refused
    // like one whose signature does not verify.
    const bool oneSignature = exchange.request.headerCount("x-line-signature") <= 1;
    bool verified = oneSignature && LineSignature::verify(body, *secret, signature);
    if (!verified && oneSignature && target.pendingSecret) {
        const std::optional<QString> pending = target.pendingSecret();
        if (pending && !pending->isEmpty() && LineSignature::verify(body, *pending, signature)) {
            verified = true;
            if (target.pendingVerified)
                target.pendingVerified();
        }
    }
    if (!verified) {
        throttle->warn(QStringLiteral("signature"), QStringLiteral("簽章驗證失敗，丟棄請求"),
                       QStringLiteral("簽章驗證失敗，丟棄請求（") + QString::number(body.size())
                           + QStringLiteral(" bytes）"));
        return HttpResponse::empty(401);
    }
    // Before decoding, so that a body that does not decode and a body without
    // events reach the shop's other services too.
    if (target.forward)
        target.forward(body, signature);

    decoded = LineWebhookBody::decode(body);
    if (!decoded) {
        shared->log->warning(category, QStringLiteral("無法解析 webhook 內容"));
        return HttpResponse::empty(200);
    }
    // LINE's verification request has no events and starts nothing.
    if (decoded->events.isEmpty())
        return HttpResponse::empty(200);
    return std::nullopt;
}

void WebhookHandling::request(HttpExchange &exchange, const HttpReply &reply)
{
    auto &context = *std::any_cast<WebhookContext>(&exchange.context);
    if (!context.target.intakeThen) {
        reply.send(handOver(exchange));
        return;
    }
    // Peeked at the arrival, or else read here, on a worker.
    const std::optional<QString> secret = context.secret ? *context.secret
                                          : context.target.secret ? context.target.secret()
                                                                  : std::nullopt;
    std::optional<LineWebhookBody> decoded;
    if (auto answered = verify(exchange, secret, decoded)) {
        reply.send(std::move(*answered));
        return;
    }
    // 200 tells LINE the events are ours and will not come again, so it goes
    // out only once they are on disk. The answer may come after the server
    // has gone; the reply and the warnings outlive it.
    context.target.intakeThen(*decoded, [reply, late = late](bool taken) {
        if (!taken)
            late->intakeRefused();
        reply.send(HttpResponse::empty(taken ? 200 : 503));
    });
}

HttpResponse WebhookHandling::handOver(HttpExchange &exchange)
{
    auto &[account, target, ticket, peeked] = *std::any_cast<WebhookContext>(&exchange.context);
    const QString key = account.value_or(QString());
    // Whatever the outcome, the ticket is settled exactly once, so the bodies
    // after it are not held up.
    bool submitted = false;
    const auto settle = qScopeGuard([&] {
        if (!submitted && ticket != 0)
            events->pass(key, ticket);
    });
    const std::optional<QString> secret = target.secret ? target.secret() : std::nullopt;
    std::optional<LineWebhookBody> decoded;
    if (auto answered = verify(exchange, secret, decoded))
        return std::move(*answered);
    if (target.intake) {
        // 200 tells LINE the events are ours and will not come again, so it goes
        // out only once they are on disk.
        if (!target.intake(*decoded)) {
            late->intakeRefused();
            return HttpResponse::empty(503);
        }
        return HttpResponse::empty(200);
    }
    events->submit(key, ticket, target.handle, std::move(*decoded));
    submitted = true;
    return HttpResponse::empty(200);
}

QByteArray WebhookServer::healthBody()
{
    return QByteArrayLiteral("{\"status\":\"ok\",\"service\":\"") + serviceMarker.toUtf8() + QByteArrayLiteral("\"}");
}

WebhookServer::WebhookServer(quint16 port, WebhookResolver resolver, EventLog &log, Hardening hardening)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->configuredPort = port;
    m_shared->resolver = std::move(resolver);
    m_shared->log = &log;
    m_shared->hardening = hardening;
}

WebhookServer::WebhookServer(quint16 port, WebhookSecretProvider secretProvider, WebhookTarget::Handler onEvents,
                             EventLog &log, Hardening hardening)
    : WebhookServer(
          port,
          [secretProvider = std::move(secretProvider),
           onEvents = std::move(onEvents)](const std::optional<QString> &account) -> std::optional<WebhookTarget> {
              return WebhookTarget{[secretProvider, account] { return secretProvider(account); }, onEvents, {}};
          },
          log, hardening)
{
}

WebhookServer::~WebhookServer()
{
    stop();
}

quint16 WebhookServer::port() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->boundPort != 0 ? m_shared->boundPort : m_shared->configuredPort;
}

bool WebhookServer::isRunning() const
{
    QMutexLocker locker(&m_shared->lock);
    return m_shared->running;
}

void WebhookServer::stop()
{
    {
        QMutexLocker locker(&m_shared->lock);
        ++m_shared->generation;
        m_shared->running = false;
    }
    m_task.reset(); // quits the server's thread, which closes the listener and the connections
}

HttpApplication WebhookServer::buildApplication(const QByteArray &instanceNonce, WebhookEventQueue &events) const
{
    const Hardening &hardening = m_shared->hardening;
    HttpApplication app;
    HttpServerSettings &settings = app.settings;
    settings.address = QHostAddress(QHostAddress::LocalHost);
    settings.port = m_shared->configuredPort;
    settings.serverName = QByteArrayLiteral("Vorsk");
    settings.listenBacklog = 256;
    settings.reuseAddress = true;
    settings.limits.maxHeaderFieldBytes = 81920;
    settings.limits.maxHeaderListBytes = 81920;
    settings.limits.maxHeaderFields = 1000;
    settings.limits.maxTargetBytes = 81920;
    settings.limits.maxBodyBytes = maxBodyBytes;
    settings.headerTimeout = hardening.headerTimeout;
    settings.bodyTimeout = hardening.bodyTimeout;
    settings.writeTimeout = hardening.writeTimeout;
    settings.maxConnections = hardening.maxConnections;
    // A request of a target whose intake blocks waits on its worker for its
    // events' commit to the journal; the more of them wait together, the more
    // share one fsync.
    settings.workerThreads = 32;
    settings.networkThreads = networkThreads;
    settings.logLabel = QByteArrayLiteral("vorsk.http");
    settings.logLevel = QtWarningMsg;

    HttpRoute health;
    health.onRequest = [instanceNonce](HttpExchange &) {
        return HttpResponse::empty(200)
            .withHeader("Content-Type", "application/json")
            .withHeader(instanceHeader.toByteArray(), instanceNonce)
            .withBody(healthBody());
    };
    app.router.add("GET", QStringLiteral("health"), health);


    auto handling = std::make_shared<WebhookHandling>();
    handling->shared = m_shared;
    handling->events = &events;
    handling->throttle = std::make_unique<WarningThrottle>(*m_shared->log, category, hardening.warningBurst,
                                                           hardening.warningWindow);
    handling->late->throttle = handling->throttle.get();
    HttpRoute webhook;
    webhook.onHead = [handling](HttpExchange &e) { return handling->head(e); };
    webhook.onArrived = [handling](HttpExchange &e) { handling->arrived(e); };
    // The signature over up to 1 MiB and the decoding of a large body run on
    // worker threads, so one large body does not hold up the other
    // connections; so do a secret that may wait for the keyring and an intake
    // that blocks until its commit.
    webhook.onRequestLater = [handling](HttpExchange &e, HttpReply reply) { handling->request(e, reply); };
    webhook.offloadWhen = [handling](const HttpExchange &e) { return handling->offload(e); };
    app.router.add("POST", QStringLiteral("webhook"), webhook);
    app.router.add("POST", QStringLiteral("webhook/:account"), webhook);
    return app;
}

QCoro::Task<Expected<void, WebhookServerError>> WebhookServer::start()
{
    if (m_task)
        co_return {};
    const std::shared_ptr<Shared> shared = m_shared;
    quint64 generation;
    {
        QMutexLocker locker(&shared->lock);
        generation = shared->generation;
    }
    const QByteArray nonce = newNonce();
    m_task = std::make_unique<Task>(
        shared, [this, nonce](WebhookEventQueue &events) { return buildApplication(nonce, events); });
    QFuture<quint16> bound = m_task->bound();
    m_task->start();

    const auto cancelled = [] {
        return unexpected(WebhookServerError{WebhookServerError::Kind::Cancelled, QStringLiteral("Vorsk"), 2,
                                             QStringLiteral("HTTP 服務啟動已取消")});
    };
    // From here on only `shared` is used: the server may be stopped or gone
    // while this coroutine waits.
    const quint16 port = co_await bound;
    if (!shared->isCurrent(generation))
        co_return cancelled();
    const quint16 shownPort = port != 0 ? port : shared->configuredPort;
    const auto timedOut = [shownPort] {
        return unexpected(WebhookServerError{WebhookServerError::Kind::StartTimeout, QStringLiteral("Vorsk"), 1,
                                             QStringLiteral("HTTP 服務啟動逾時（port %1 可能被佔用）").arg(shownPort)});
    };
    // The address is bound before the first probe, so a port held by another
    // process fails here, even when that process answers like this server.
    if (port == 0)
        co_return timedOut();

    HttpFetch::TransientClient client;
    for (int attempt = 0; attempt < startProbeAttempts; ++attempt) {
        auto probing = probe(*client, port, nonce);
        const bool up = co_await probing;
        if (!shared->isCurrent(generation))
            co_return cancelled();
        if (up) {
            {
                QMutexLocker locker(&shared->lock);
                shared->running = true;
            }
            shared->log->info(category, QStringLiteral("HTTP 服務已啟動 127.0.0.1:") + QString::number(port));
            co_return {};
        }
        auto pause = QCoro::sleepFor(startProbePause);
        co_await pause;
        if (!shared->isCurrent(generation))
            co_return cancelled();
    }
    co_return timedOut();
}

QCoro::Task<bool> WebhookServer::probeLocal(quint16 port)
{
    HttpFetch::TransientClient client;
    auto probing = probe(*client, port, {});
    co_return co_await probing;
}

} // namespace Ostrel
