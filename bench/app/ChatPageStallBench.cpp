// The longest stall of the GUI thread's event loop on the conversations page of
// a large shop: 400 customers and 200,000 messages in the account's database
// file, the page shown with a customer's thread open. Two cases:
//
//   searchKeystroke  one character typed into the search field, up to the
//                    hits shown (the debounce, the search on its thread, the
//                    hit list);
//   statsChange      a processed record's writes and the reloads that follow
//                    it (today's counters and the conversations), up to every
//                    view updated.
//
// "Stall" is the longest single event the GUI thread handled (QApplication's
// notify, timed at its outermost level by `StallBench::StallProbe`):
// `max_stall_ms` on the wall clock, `max_stall_cpu_ms` the most CPU time of
// the GUI thread in one event; goal under 16 ms each. The wall time of the
// whole case is reported beside it.

#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Chat/ChatThread.h"
#include "app/pages/Chat/ThreadMessageList.h"
#include "app/ui/Appearance.h"
#include "StallProbe.h"
#include "core/foundation/AppPaths.h"
#include "core/foundation/LineAccount.h"
#include "core/settings/GlobalSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/store/SqlConnection.h"
#include "core/util/Files.h"
#include "core/util/Instant.h"
#include "core/util/Json.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::ChatPage;

namespace {

constexpr int customers = 400;
constexpr int messages = 200000;

// Customers' ids, names and texts like a shop's: short questions, longer answers.
QString userId(int i)
{
    return QStringLiteral("U%1").arg(i, 32, 16, QLatin1Char('0'));
}

const QStringList phrases{QStringLiteral("請問營業時間"), QStringLiteral("可以訂位嗎"), QStringLiteral("價格多少"),
                          QStringLiteral("有停車場嗎"), QStringLiteral("今天有開嗎"), QStringLiteral("謝謝"),
                          QStringLiteral("好的"), QStringLiteral("我想預約明天晚上兩位"),
                          QStringLiteral("您好，我們的營業時間是早上十點到晚上九點，週一公休。"),
                          QStringLiteral("可以的，請告訴我們日期、時間和人數。")};

struct Shop
{
    QTemporaryDir home;
    LineAccount account{QStringLiteral("b3ec0000"), QStringLiteral("測試店"), 0, Instant::fromReferenceSeconds(700000000)};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ChatPage> page;

    Shop()
    {
        StallBench::prepareHome(home, account);
        fill();
        OstrelApp::AppModelOptions options;
        options.watchNetwork = false;
        model = std::make_unique<AppModel>(std::move(options));
        settle([&] { return model->credentialsApplied(); });
        if (!model->runtime(account.id) || model->currentId() != account.id)
            qFatal("the shop's account was not opened");
        model->setSelectedChatUser(userId(0));
        page = std::make_unique<ChatPage>(*model);
        page->resize(1100, 760);
        page->show();
        settle([&] { return page->thread() && !page->thread()->messageList()->isReading() && quiet(); });
    }

    // 200,000 messages in one transaction, beside the store, as a history that grew.
    void fill()
    {
        auto opened = KnowledgeStore::open(AppPaths::accountDirectory(account.id) + QStringLiteral("/ostrel.sqlite"));
        if (!opened)
            qFatal("cannot open the store");
        auto store = std::move(*opened);
        const auto filled = store->dbQueue().write([&](SqlConnection &db) {
            const QDateTime newest = QDateTime::currentDateTimeUtc();
            SqlStatement insert = db.prepare(QStringLiteral(
                "INSERT INTO conversation_message(userId, role, text, source, createdAt) VALUES (?, ?, ?, '', ?)"));
            for (int i = 0; i < messages; ++i) {
                insert.reset();
                const QString text = phrases.at((i * 7 + i / customers) % phrases.size()) + QString::number(i % 97);
                insert.bindAll(userId(i % customers), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), text,
                               newest.addSecs(-qint64(messages - i) * 30));
                insert.run();
            }
        });
        if (!filled)
            qFatal("cannot fill the store");
    }

    bool quiet() const
    {
        for (const AccountRuntime *rt : model->runtimes()) {
            if (rt->readsInFlight() > 0)
                return false;
        }
        return !page || !page->searchPending();
    }

    template<class Done>
    static void settle(Done done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 60000)
                qFatal("the page did not settle");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents();
    }
};

// Made on first use; gone before the application object, which it needs.
std::unique_ptr<Shop> &shopHolder()
{
    static std::unique_ptr<Shop> instance;
    return instance;
}

Shop &shop()
{
    if (!shopHolder())
        shopHolder() = std::make_unique<Shop>();
    return *shopHolder();
}

void searchKeystroke(benchmark::State &state)
{
    Shop &s = shop();
    auto *field = s.page->findChild<QLineEdit *>(QStringLiteral("chatSearch"));
    const QStringList texts{QStringLiteral("營業"), QStringLiteral("訂位"), QStringLiteral("價格多"),
                            QStringLiteral("停車場"), QStringLiteral("謝謝1"), QStringLiteral("無此字串")};
    int round = 0;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        // Everything but the last character first, settled; then the keystroke.
        const QString text = texts.at(round++ % texts.size());
        s.page->setSearch(text.left(text.size() - 1));
        Shop::settle([&] { return s.quiet(); });
        StallBench::probe()->resetLongest();
        QElapsedTimer wall;
        wall.start();
        // As the keyboard (or an input method's commit) types it.
        const QString typed = text.right(1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(field, &release);
        Shop::settle([&] { return s.quiet(); });
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        longest = std::max(longest, StallBench::probe()->longestMs());
        longestCpu = std::max(longestCpu, StallBench::probe()->longestCpuMs());
    }
    state.counters["max_stall_ms"] = longest;
    state.counters["max_stall_cpu_ms"] = longestCpu;
}
BENCHMARK(searchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

void statsChange(benchmark::State &state)
{
    Shop &s = shop();
    s.page->setSearch(QString());
    Shop::settle([&] { return s.quiet(); });
    AccountRuntime &rt = *s.model->runtime(s.account.id);
    int round = 0;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        // What a processed record leaves: a message stored and counted by the
        // processor (here from this thread's store), then the runtime's reloads.
        (void)rt.store()->appendMessage(userId(round++ % customers), QStringLiteral("user"), QStringLiteral("還在嗎"),
                                        QString());
        rt.store()->increment(QStringLiteral("received"), 1, QDateTime::currentDateTime());
        StallBench::probe()->resetLongest();
        QElapsedTimer wall;
        wall.start();
        rt.reloadStats();
        rt.reloadConversations();
        Shop::settle([&] { return s.quiet(); });
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        longest = std::max(longest, StallBench::probe()->longestMs());
        longestCpu = std::max(longestCpu, StallBench::probe()->longestCpuMs());
    }
    state.counters["max_stall_ms"] = longest;
    state.counters["max_stall_cpu_ms"] = longestCpu;
}
BENCHMARK(statsChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StallBench::StallProbe app(argc, argv);
    OstrelApp::Appearance::shared().installOnApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shopHolder().reset();
    return 0;
}
