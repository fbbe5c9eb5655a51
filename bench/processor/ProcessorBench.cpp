// Events per second through the message processor of one account: bursts of 1,
// 100 and 10,000 text messages, queued at once, each answered by the model path
// (classification, then an answer) of a model server stand-in that answers after
// a fixed latency, delivered by reply to the Messaging API stand-in, over a real
// database file. The processor runs on its worker thread as in the application;
// the engine and the model stand-in on the benchmark's thread.
//
// Reported per burst: events per second, the deepest the queue got, and the
// resident memory before, at the peak and after the burst.

#include "core/ai/AIEngine.h"
#include "core/ai/ModelServerClient.h"
#include "core/foundation/EventLog.h"
#include "core/line/LineClient.h"
#include "core/processor/MessageProcessor.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/DescriptorTable.h"

#include "bench/support/ProcessStats.h"

#include "LineStandIn.h"
#include "SpinUntil.h"
#include "modelstandin/ModelStandIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Ostrel;
using TestSupport::LineStandIn;
using TestSupport::ModelStandIn;

namespace {

constexpr int modelLatencyMs = 2;

QString userId(int n)
{
    return u'U' + QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

// Everything one account's processor needs, built once for the run.
class Account
{
public:
    Account()
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("logs")));
        log = std::make_unique<EventLog>(m_dir.filePath(QStringLiteral("logs")));
        settings = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json")));
        global = std::make_unique<GlobalSettingsStore>(m_dir.filePath(QStringLiteral("global.json")));
        (void)settings->update([](AppSettings &s) {
            s.shop.name = QStringLiteral("小山咖啡");
            s.shop.businessHours = QStringLiteral("每天 08:00-18:00");
            s.quickReplies.mode = QuickReplySettings::Mode::Off;
        });
        // Every event gets a reply, whatever its age: the queue, not the deadline, is measured.
        (void)global->update([](GlobalSettings &g) { g.replyDeadlineSeconds = 1e9; });
        store = KnowledgeStore::open(m_dir.filePath(QStringLiteral("ostrel.sqlite"))).value();

        model.listen();
        model.setHandler("POST", QStringLiteral("/v1/chat/completions"), [](const ModelStandIn::Request &request) {
            ModelStandIn::Reply reply = request.json.contains(QStringLiteral("response_format"))
                ? ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                          {QStringLiteral("confidence"), 0.9},
                                          {QStringLiteral("entities"), QJsonArray()}})
                : ModelStandIn::chatText(QStringLiteral("我們每天 08:00-18:00 營業。"));
            reply.delayMs = modelLatencyMs;
            return reply;
        });
        ModelServerConfig config;
        config.baseUrl = model.baseUrl();
        modelClient = std::make_unique<ModelServerClient>(config);
        BenchSupport::spinUntil([this] { return modelClient->state() == ModelState::Available; }, 10'000);
        engine = std::make_unique<AIEngine>(*modelClient, 15.0, *log);

        worker.start();
        client = new LineClient([] { return std::optional<QString>(QStringLiteral("token")); }, line.endpoints(), log.get());
        MessageProcessor::Dependencies deps;
        deps.settings = settings;
        deps.global = global.get();
        deps.store = store;
        deps.ai = engine.get();
        deps.line = client;
        deps.log = log.get();
        deps.accountName = QStringLiteral("測試店");
        processor = new MessageProcessor(deps);
        client->moveToThread(&worker);
        processor->moveToThread(&worker);
        processor->start();
    }

    ~Account()
    {
        processor->stop();
        QObject context;
        context.moveToThread(&worker);
        MessageProcessor *p = processor;
        LineClient *c = client;
        QMetaObject::invokeMethod(&context, [p, c] {
            delete p;
            delete c;
        }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
    }

    LineWebhookBody burst(int size)
    {
        LineWebhookBody body;
        body.events.reserve(size);
        for (int i = 0; i < size; ++i) {
            LineEvent e;
            e.type = QStringLiteral("message");
            e.webhookEventId = QStringLiteral("bench-%1").arg(++m_serial);
            e.replyToken = QStringLiteral("token-%1").arg(m_serial);
            e.mode = QStringLiteral("active");
            e.source = LineEvent::Source{QStringLiteral("user"), userId(m_serial % 500), std::nullopt, std::nullopt};
            LineEvent::Message message;
            message.id = QString::number(m_serial);
            message.type = QStringLiteral("text");
            message.text = QStringLiteral("請問你們晚上幾點關門");
            e.message = message;
            body.events.append(e);
        }
        return body;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<EventLog> log;
    std::shared_ptr<SettingsStore> settings;
    std::unique_ptr<GlobalSettingsStore> global;
    std::shared_ptr<KnowledgeStore> store;
    LineStandIn line;
    ModelStandIn model;
    std::unique_ptr<ModelServerClient> modelClient;
    std::unique_ptr<AIEngine> engine;
    QThread worker;
    LineClient *client = nullptr;
    MessageProcessor *processor = nullptr;
    qint64 m_serial = 0;
};

Account &account()
{
    static Account shared;
    return shared;
}

void BM_ProcessBurst(benchmark::State &state)
{
    Account &a = account();
    const int size = int(state.range(0));
    int peakDepth = 0;
    double memoryBefore = 0;
    double memoryPeak = 0;
    double memoryAfter = 0;
    qint64 handled = 0;
    for (auto _ : state) {
        const LineWebhookBody body = a.burst(size);
        a.line.clearRequests();
        a.model.clearRequests();
        memoryBefore = BenchSupport::residentMiB();
        memoryPeak = memoryBefore;
        a.processor->enqueue(body);
        int polls = 0;
        const bool finished = BenchSupport::spinUntil(
            [&] {
                peakDepth = std::max(peakDepth, a.processor->queueDepth());
                memoryPeak = std::max(memoryPeak, BenchSupport::residentMiB());
                // The stand-ins keep every request they saw; dropping them keeps
                // the memory figures the processor's own.
                if (++polls % 200 == 0) {
                    a.line.clearRequests();
                    // Only while no reply of the model stand-in is pending: a
                    // pending reply refers to its request by position.
                    if (a.model.pendingCount() == 0)
                        a.model.clearRequests();
                }
                return a.processor->queueDepth() == 0 && !a.processor->isProcessing();
            },
            900'000);
        if (!finished) {
            state.SkipWithError("the burst did not finish");
            return;
        }
        memoryAfter = BenchSupport::residentMiB();
        handled += size;
    }
    state.SetItemsProcessed(handled);
    state.counters["events_per_second"] = benchmark::Counter(double(handled), benchmark::Counter::kIsRate);
    state.counters["peak_queue_depth"] = peakDepth;
    state.counters["rss_before_mb"] = memoryBefore;
    state.counters["rss_peak_mb"] = memoryPeak;
    state.counters["rss_after_mb"] = memoryAfter;
    state.counters["rss_growth_kb_per_event"] = (memoryPeak - memoryBefore) * 1024.0 / size;
    state.counters["model_latency_ms"] = modelLatencyMs;
}

BENCHMARK(BM_ProcessBurst)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessBurst)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
