// The way of a webhook as LINE and the customer see it, over loopback: the real
// webhook server, one account's processor on its worker thread with its
// journal on disk, its LINE client and the Messaging API stand-in, over a real
// database file.
//
// BM_FaqReply: from the first byte of POST /webhook to the arrival of the reply
// at the stand-in, for a question the account's FAQ answers (no model), with 1
// and with 50 customers writing at the same moment. Reports p50 and p99.
// BM_FaqReplyTls: the same against the stand-in over HTTPS (HTTP/1.1), as the
// Messaging API is reached in use; the plain run stays the one to compare
// rounds by. Qt reads an answer's head byte by byte from a plain connection,
// a read call for each, where over TLS it reads the head from the decrypted
// buffer, so the two runs differ in the HTTP threads' CPU.
//
// BM_Throughput: how many FAQ questions of 50 customers one account answers per
// second, from the first POST /webhook to the last reply at the stand-in
// (bodies of 10 events, 8 connections at once).
//
// BM_FaqWhileModelBusy: FAQ replies of other customers, one after another,
// while 20 customers wait for model answers (3 s each, two at a time in the
// engine's gate). Reports p50 and p99.
//
// BM_Intake: how long POST /webhook takes to be answered (200), one request
// after another, while the processor is idle and while it is saturated by model
// questions (a model stand-in that answers after 3 s, 40 of them queued), in
// turns of 100 requests each, so that whatever else the machine does falls on
// both alike. Reports p50 and p99 of each.

#include "core/ai/AIEngine.h"
#include "core/ai/ModelServerClient.h"
#include "core/foundation/EventLog.h"
#include "core/line/LineClient.h"
#include "core/line/LineSignature.h"
#include "core/processor/MessageProcessor.h"
#include "core/processor/WebhookJournal.h"
#include "core/server/WebhookServer.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/DescriptorTable.h"
#include "core/util/EpollEventDispatcher.h"

#include "bench/support/ProcessStats.h"

#include "HttpStandIn.h"
#include "LineStandIn.h"
#include "SpinUntil.h"
#include "LoopbackClient.h"
#include "modelstandin/ModelStandIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <time.h>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::LoopbackClient;
using TestSupport::ModelStandIn;
using Clock = std::chrono::steady_clock;

namespace {

const QString secret = QStringLiteral("bench-channel-secret");
const QString faqQuestion = QStringLiteral("營業時間");
const QString modelQuestion = QStringLiteral("請問你們的招牌甜點有哪些口味");
constexpr int modelLatencyMs = 3000;

QString userId(int n)
{
    return u'U' + QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

QJsonObject webhookEvent(const QString &user, const QString &text, const QString &eventId, const QString &replyToken)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("message")},
        {QStringLiteral("mode"), QStringLiteral("active")},
        {QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch()},
        {QStringLiteral("webhookEventId"), eventId},
        {QStringLiteral("replyToken"), replyToken},
        {QStringLiteral("deliveryContext"), QJsonObject{{QStringLiteral("isRedelivery"), false}}},
        {QStringLiteral("source"), QJsonObject{{QStringLiteral("type"), QStringLiteral("user")}, {QStringLiteral("userId"), user}}},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("id"), eventId},
                                                {QStringLiteral("type"), QStringLiteral("text")},
                                                {QStringLiteral("text"), text}}},
    };
}

QByteArray webhookBody(const QJsonArray &events)
{
    const QJsonObject body{{QStringLiteral("destination"), QStringLiteral("Ubench")},
                           {QStringLiteral("events"), events}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray webhookBody(const QString &user, const QString &text, const QString &eventId, const QString &replyToken)
{
    return webhookBody(QJsonArray{webhookEvent(user, text, eventId, replyToken)});
}

QByteArray signedRequest(const QByteArray &body)
{
    return LoopbackClient::request("POST", "/webhook", body,
                                   {{"X-Line-Signature", LineSignature::compute(body, secret).toLatin1()},
                                    {"Content-Type", "application/json"}});
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// One account, its processor on a worker thread, the webhook server in front.
class Bench
{
public:
    explicit Bench(LineStandIn::Transport transport = LineStandIn::Transport::Plain) : line(transport)
    {
        if (transport == LineStandIn::Transport::Tls)
            TestSupport::HttpStandIn::trustLoopbackCertificate();
        QDir().mkpath(m_dir.filePath(QStringLiteral("logs")));
        log = std::make_unique<EventLog>(m_dir.filePath(QStringLiteral("logs")));
        settings = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json")));
        global = std::make_unique<GlobalSettingsStore>(m_dir.filePath(QStringLiteral("global.json")));
        (void)settings->update([](AppSettings &s) {
            s.shop.name = QStringLiteral("小山咖啡");
            s.quickReplies.mode = QuickReplySettings::Mode::Off;
            s.rules.offHoursStart = s.rules.offHoursEnd = 0;
            s.rules.aiDisclosure.clear();
        });
        (void)global->update([](GlobalSettings &g) { g.replyDeadlineSeconds = 1e9; });
        store = KnowledgeStore::open(m_dir.filePath(QStringLiteral("ostrel.sqlite"))).value();
        FAQItem faq;
        faq.question = faqQuestion;
        faq.answer = QStringLiteral("每天 08:00 到 18:00");
        faq.createdAt = QDateTime::currentDateTimeUtc();
        (void)store->saveFAQ(faq);

        // The model server stand-in and the engine on a thread of their own, as
        // in the application.
        modelThread.start();
        modelAnchor.moveToThread(&modelThread);
        QMetaObject::invokeMethod(
            &modelAnchor,
            [this] {
                model = new ModelStandIn;
                model->listen();
                model->setHandler("POST", QStringLiteral("/v1/chat/completions"), [this](const ModelStandIn::Request &request) {
                    ModelStandIn::Reply reply = request.json.contains(QStringLiteral("response_format"))
                        ? ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                                  {QStringLiteral("confidence"), 0.9},
                                                  {QStringLiteral("entities"), QJsonArray()}})
                        : ModelStandIn::chatText(QStringLiteral("我們的招牌是檸檬塔。"));
                    reply.delayMs = draining.load() ? 0 : modelLatencyMs;
                    return reply;
                });
                ModelServerConfig config;
                config.baseUrl = model->baseUrl();
                modelClient = new ModelServerClient(config);
                engine = new AIEngine(*modelClient, 30.0, *log);
            },
            Qt::BlockingQueuedConnection);
        for (int i = 0; i < 10000 && modelClient->state() != ModelState::Available; ++i)
            QThread::msleep(1);

        // Every customer has a profile, as at LINE: it is fetched once, at the
        // customer's first message.
        line.on("GET", QStringLiteral("/v2/bot/profile/*"),
                TestSupport::StandInAnswer::json(200, {{QStringLiteral("displayName"), QStringLiteral("顧客")},
                                                       {QStringLiteral("userId"), userId(0)}}));

        journal = WebhookJournal::open(m_dir.filePath(QStringLiteral("intake.sqlite"))).value();
        // The event loops of both threads as the application runs them.
        worker.setEventDispatcher(new EpollEventDispatcher);
        lineThread.setEventDispatcher(new EpollEventDispatcher);
        worker.start();
        client = new LineClient([] { return std::optional<QString>(QStringLiteral("token")); }, line.endpoints(),
                                log.get());
        MessageProcessor::Dependencies deps;
        deps.settings = settings;
        deps.global = global.get();
        deps.store = store;
        deps.ai = engine;
        deps.line = client;
        deps.log = log.get();
        deps.accountName = QStringLiteral("測試店");
        deps.journal = journal;
        processor = new MessageProcessor(deps);
        // As the application has it: the client on a thread of its own.
        lineThread.start();
        client->moveToThread(&lineThread);
        processor->moveToThread(&worker);
        processor->start();
        // VORSK_BENCH_SYNC_EACH_COMMIT=1: every write of the processor waits for
        // the disk when committed, as before the deferred syncs (the figures to
        // compare with, from the same build).
        if (qEnvironmentVariableIntValue("VORSK_BENCH_SYNC_EACH_COMMIT") == 1) {
            QMetaObject::invokeMethod(
                processor, [this] { store->dbQueue().endDeferralOn(QThread::currentThread()); },
                Qt::BlockingQueuedConnection);
        }

        MessageProcessor *p = processor;
        WebhookResolver resolver = [p](const std::optional<QString> &) -> std::optional<WebhookTarget> {
            WebhookTarget target;
            target.secret = fixedSecret(secret);
            // As the application's route gives it (from the keychain cache), so
            // a small body is verified and handed over on the network thread.
            target.cachedSecret = [] { return std::optional<std::optional<QString>>(std::optional<QString>(secret)); };
            // As the application wires it: on disk before the server answers.
            target.intake = [p](const LineWebhookBody &body) { return p->enqueue(body); };
            target.intakeThen = [p](const LineWebhookBody &body, WebhookTarget::IntakeDone done) {
                p->enqueueThen(body, {}, std::move(done));
            };
            return target;
        };
        server = std::make_unique<WebhookServer>(0, std::move(resolver), *log);
        bool started = false;
        auto starting = [this, &started]() -> QCoro::Task<void> {
            auto result = co_await server->start();
            started = result.hasValue();
        };
        auto running = starting();
        BenchSupport::spinUntil([&] { return started; }, 20'000);
    }

    ~Bench()
    {
        server->stop();
        processor->stop();
        QObject context;
        context.moveToThread(&worker);
        MessageProcessor *p = processor;
        LineClient *c = client;
        QMetaObject::invokeMethod(&context, [p] { delete p; }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        QObject lineContext;
        lineContext.moveToThread(&lineThread);
        QMetaObject::invokeMethod(&lineContext, [c] { delete c; }, Qt::BlockingQueuedConnection);
        lineThread.quit();
        lineThread.wait();
        QMetaObject::invokeMethod(&modelAnchor, [this] {
            model->releaseAll();
            delete engine;
            delete modelClient;
            delete model;
        }, Qt::BlockingQueuedConnection);
        modelThread.quit();
        modelThread.wait();
    }

    quint16 port() const { return server->port(); }

    bool idle() const { return processor->queueDepth() == 0 && !processor->isProcessing(); }

    QString nextId() { return QStringLiteral("bench-%1").arg(++m_serial); }

    QTemporaryDir m_dir;
    std::unique_ptr<EventLog> log;
    std::shared_ptr<SettingsStore> settings;
    std::unique_ptr<GlobalSettingsStore> global;
    std::shared_ptr<KnowledgeStore> store;
    std::shared_ptr<WebhookJournal> journal;
    LineStandIn line;
    QThread modelThread;
    QObject modelAnchor;
    // While set, the model stand-in answers at once: a benchmark's questions
    // are worked off quickly before its next turn.
    std::atomic<bool> draining{false};
    ModelStandIn *model = nullptr;
    ModelServerClient *modelClient = nullptr;
    AIEngine *engine = nullptr;
    QThread worker;
    QThread lineThread;
    LineClient *client = nullptr;
    MessageProcessor *processor = nullptr;
    std::unique_ptr<WebhookServer> server;
    std::atomic<qint64> m_serial{0};
};

Bench &bench()
{
    static Bench shared;
    return shared;
}

// Made only when a run over TLS is asked for.
Bench &tlsBench()
{
    static Bench shared(LineStandIn::Transport::Tls);
    return shared;
}

// The CPU time the thread of `object` has used so far, in microseconds.
double threadCpuMicros(QObject *object)
{
    double micros = 0;
    QMetaObject::invokeMethod(
        object,
        [&micros] {
            timespec spent{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
            micros = double(spent.tv_sec) * 1e6 + double(spent.tv_nsec) / 1e3;
        },
        Qt::BlockingQueuedConnection);
    return micros;
}

// The CPU time the processor's thread has used so far, in microseconds.
double processorCpuMicros(Bench &b)
{
    return threadCpuMicros(b.processor);
}

// Waits (off the Qt threads) until the processor is idle again.
void waitIdle(Bench &b)
{
    for (int i = 0; i < 600'000 && !b.idle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The reply tokens the stand-in has received and when it had each, read
// incrementally: each poll copies and decodes only the requests that came
// since the last one, so polling costs the stand-in (whose record it reads
// under its lock) next to nothing, and the stand-in's own time of arrival
// makes the figure independent of how often the benchmark looks.
class ReplyWatch
{
public:
    explicit ReplyWatch(const Bench &b) : m_bench(b) {}

    void poll()
    {
        const auto arrived = m_bench.line.requestsFrom(m_looked);
        for (const auto &request : arrived) {
            if (request.method == "POST" && request.path == u"/v2/bot/message/reply")
                m_tokens.insert(request.json().value(QStringLiteral("replyToken")).toString(), request.receivedAt);
        }
        m_looked += arrived.size();
    }
    std::optional<Clock::time_point> arrival(const QString &token) const
    {
        const auto found = m_tokens.constFind(token);
        return found == m_tokens.cend() ? std::nullopt : std::optional<Clock::time_point>(*found);
    }
    bool has(const QString &token) const { return m_tokens.contains(token); }
    int count() const { return int(m_tokens.size()); }
    // The arrival of the last reply seen so far.
    Clock::time_point latest() const
    {
        Clock::time_point last{};
        for (const Clock::time_point &at : m_tokens)
            last = std::max(last, at);
        return last;
    }

private:
    const Bench &m_bench;
    qsizetype m_looked = 0;
    QHash<QString, Clock::time_point> m_tokens;
};

void faqReply(benchmark::State &state, Bench &b)
{
    const int customers = int(state.range(0));
    const int rounds = customers == 1 ? 200 : 20;
    std::vector<double> latencies;
    const double cpuBefore = processorCpuMicros(b);
    const double lineCpuBefore = threadCpuMicros(b.client);
    const double processCpuBefore = BenchSupport::cpuSeconds();
    // The intake's threads: the webhook server's network threads and the
    // journal's (its writer, its sync, the marks' prerequisite, its checkpoints).
    const QList<QByteArray> intakeThreads{QByteArrayLiteral("webhook-server"), QByteArrayLiteral("journal-")};
    const double intakeCpuBefore = BenchSupport::threadsCpuSeconds(intakeThreads);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            b.line.clearRequests();
            std::vector<QString> tokens(customers);
            std::vector<QByteArray> requests(customers);
            for (int c = 0; c < customers; ++c) {
                const QString id = b.nextId();
                tokens[c] = QStringLiteral("reply-") + id;
                requests[c] = signedRequest(webhookBody(userId(1000 + c), faqQuestion, id, tokens[c]));
            }
            std::vector<Clock::time_point> sent(customers);
            std::vector<Clock::time_point> arrived(customers);
            std::vector<bool> seen(customers, false);
            // The customers' connections are open before the round, as LINE's
            // are kept open; the requests then leave one right after another
            // from this thread (all 50 within a fraction of a millisecond),
            // and their 200s are read at the end. A thread per customer would
            // put 50 more runnable threads on the benchmark's cores in the
            // very moment the server and the processor need them.
            std::vector<LoopbackClient> clients(customers);
            for (int c = 0; c < customers; ++c) {
                if (!clients[c].connect(b.port())) {
                    state.SkipWithError("could not connect to the webhook server");
                    return;
                }
            }
            for (int c = 0; c < customers; ++c) {
                sent[c] = Clock::now();
                if (!clients[c].send(requests[c])) {
                    state.SkipWithError("the webhook server closed a connection");
                    return;
                }
            }
            // The stand-in's record is polled; each reply counts from when the
            // stand-in had it.
            int remaining = customers;
            ReplyWatch watch(b);
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (remaining > 0 && Clock::now() < deadline) {
                watch.poll();
                for (int c = 0; c < customers; ++c) {
                    if (seen[c])
                        continue;
                    if (const auto at = watch.arrival(tokens[c])) {
                        seen[c] = true;
                        arrived[c] = *at;
                        --remaining;
                    }
                }
                if (remaining > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (auto &client : clients) {
                const auto answer = client.read();
                if (!answer || answer->status != 200) {
                    state.SkipWithError("a webhook was not answered with 200");
                    return;
                }
            }
            if (remaining > 0) {
                state.SkipWithError("replies did not arrive");
                return;
            }
            for (int c = 0; c < customers; ++c)
                latencies.push_back(std::chrono::duration<double, std::milli>(arrived[c] - sent[c]).count());
            waitIdle(b);
        }
    }
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["samples"] = double(latencies.size());
    // What each event cost the processor's thread, the one every customer's
    // answer of the account passes through.
    const double events = double(std::max<size_t>(latencies.size(), 1));
    state.counters["proc_cpu_us"] = (processorCpuMicros(b) - cpuBefore) / events;
    // The LINE client's thread, which every request of the account passes
    // through, and the whole process: every thread of the way (Qt's HTTP
    // threads, the server's, the journal's), and the benchmark's own senders,
    // poller and stand-ins, which share the cores it runs on.
    state.counters["line_cpu_us"] = (threadCpuMicros(b.client) - lineCpuBefore) / events;
    state.counters["all_cpu_us"] = (BenchSupport::cpuSeconds() - processCpuBefore) * 1e6 / events;
    state.counters["intake_cpu_us"] = (BenchSupport::threadsCpuSeconds(intakeThreads) - intakeCpuBefore) * 1e6 / events;
}

void BM_FaqReply(benchmark::State &state)
{
    faqReply(state, bench());
}

void BM_FaqReplyTls(benchmark::State &state)
{
    faqReply(state, tlsBench());
}

// Sends one webhook and waits for its 200.
bool post(const Bench &b, const QByteArray &request)
{
    LoopbackClient client;
    client.connect(b.port());
    client.send(request);
    const auto answer = client.read();
    return answer && answer->status == 200;
}

void BM_Throughput(benchmark::State &state)
{
    Bench &b = bench();
    constexpr int customers = 50;
    constexpr int eventsPerBody = 10;
    constexpr int bodies = 300;
    constexpr int connections = 8;
    double eventsPerSecond = 0;
    for (auto _ : state) {
        waitIdle(b);
        b.line.clearRequests();
        const QString run = QStringLiteral("tp%1-").arg(b.nextId());
        std::vector<QByteArray> requests;
        for (int n = 0; n < bodies; ++n) {
            QJsonArray events;
            for (int e = 0; e < eventsPerBody; ++e) {
                const int serial = n * eventsPerBody + e;
                const QString id = run + QString::number(serial);
                events.append(webhookEvent(userId(2000 + serial % customers), faqQuestion, id, u"tok-" + id));
            }
            requests.push_back(signedRequest(webhookBody(events)));
        }
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        const auto start = Clock::now();
        std::vector<std::thread> senders;
        for (int c = 0; c < connections; ++c) {
            senders.emplace_back([&] {
                for (int n = next++; n < bodies; n = next++) {
                    if (!post(b, requests[size_t(n)]))
                        failed.store(true);
                }
            });
        }
        for (auto &sender : senders)
            sender.join();
        const int total = bodies * eventsPerBody;
        ReplyWatch watch(b);
        const auto deadline = Clock::now() + std::chrono::seconds(300);
        for (watch.poll(); watch.count() < total && Clock::now() < deadline; watch.poll())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (failed.load() || watch.count() < total) {
            state.SkipWithError("not every event was answered");
            return;
        }
        eventsPerSecond = total / std::chrono::duration<double>(watch.latest() - start).count();
    }
    state.counters["events_per_s"] = eventsPerSecond;
    waitIdle(b);
}

void BM_FaqWhileModelBusy(benchmark::State &state)
{
    Bench &b = bench();
    constexpr int waiting = 20;
    constexpr int samples = 200;
    std::vector<double> latencies;
    for (auto _ : state) {
        waitIdle(b);
        b.line.clearRequests();
        for (int i = 0; i < waiting; ++i) {
            const QString id = b.nextId();
            if (!post(b, signedRequest(webhookBody(userId(7000 + i), modelQuestion, id, QStringLiteral("m-") + id)))) {
                state.SkipWithError("the webhook was not accepted");
                return;
            }
        }
        // Twenty questions, two calls each at 3 s, two at a time: the model is
        // busy for about a minute; the samples take a few seconds.
        ReplyWatch watch(b);
        for (int i = 0; i < samples; ++i) {
            const QString id = b.nextId();
            const QString token = QStringLiteral("f-") + id;
            const QByteArray request = signedRequest(webhookBody(userId(8000 + i % 50), faqQuestion, id, token));
            const auto start = Clock::now();
            if (!post(b, request)) {
                state.SkipWithError("the webhook was not accepted");
                return;
            }
            const auto deadline = start + std::chrono::seconds(60);
            for (watch.poll(); !watch.has(token) && Clock::now() < deadline; watch.poll())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (!watch.has(token)) {
                state.SkipWithError("an FAQ reply did not arrive");
                return;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(*watch.arrival(token) - start).count());
        }
    }
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    waitIdle(b);
}

// POST /webhook answered, one after another, in turns: with the processor idle,
// then saturated with model questions, and again.
void BM_Intake(benchmark::State &state)
{
    Bench &b = bench();
    constexpr int turns = 5;
    constexpr int samplesPerTurn = 100;
    // Model questions ahead of the measured requests: 40 at 3 s, two at a time,
    // keep the processor busy for a minute; each turn takes a second or less.
    constexpr int saturation = 40;
    std::vector<double> idle;
    std::vector<double> saturated;
    // One turn's requests; false if one was not accepted.
    const auto measure = [&](std::vector<double> &latencies) {
        for (int i = 0; i < samplesPerTurn; ++i) {
            const QString id = b.nextId();
            // Events the processor queues behind the rest (ignored stickers would
            // not be answered; these are FAQ questions of other customers).
            const QByteArray request = signedRequest(webhookBody(userId(9000 + i), faqQuestion, id, QStringLiteral("i-") + id));
            LoopbackClient client;
            client.connect(b.port());
            const auto start = Clock::now();
            client.send(request);
            const auto answer = client.read();
            const auto end = Clock::now();
            if (!answer || answer->status != 200)
                return false;
            latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        return true;
    };
    for (auto _ : state) {
        for (int turn = 0; turn < turns; ++turn) {
            waitIdle(b);
            if (!measure(idle)) {
                state.SkipWithError("the webhook was not accepted");
                return;
            }
            for (int i = 0; i < saturation; ++i) {
                const QString id = b.nextId();
                (void)post(b, signedRequest(webhookBody(userId(5000 + i), modelQuestion, id, QStringLiteral("m-") + id)));
            }
            if (!measure(saturated)) {
                state.SkipWithError("the webhook was not accepted");
                return;
            }
            // The model questions among them, in their lanes behind the gate.
            state.counters["waiting_saturated"] = double(b.journal->waiting());
            // The questions are answered at once from here on (the two in the
            // model's hands at their 3 s), so the next turn begins idle.
            b.draining = true;
            waitIdle(b);
            b.draining = false;
        }
    }
    state.counters["idle_p50_ms"] = percentile(idle, 0.50);
    state.counters["idle_p99_ms"] = percentile(idle, 0.99);
    state.counters["saturated_p50_ms"] = percentile(saturated, 0.50);
    state.counters["saturated_p99_ms"] = percentile(saturated, 0.99);
}

BENCHMARK(BM_FaqReply)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaqWhileModelBusy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Intake)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last, so the other runs have the process to themselves.
BENCHMARK(BM_FaqReplyTls)->Arg(1)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // As the application starts, before any thread.
    Ostrel::DescriptorTable::reserve();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
