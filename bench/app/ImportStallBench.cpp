// The event loop's longest stall while a 5 MB text file is imported into an
// account, as the user has it: the real model on real files in a throw-away
// home, the knowledge page's documents section on screen (offscreen), and a
// 1 ms timer on the GUI thread whose longest gap between two ticks is the
// stall. Goal: under 16 ms, one frame.
//
// The text is Traditional Chinese of realistic skew: words of one to four
// characters drawn with Zipf frequencies from 3,000 Han characters, sentences
// of 8 to 40 characters, a "# " heading every 40 lines, about 5 MB of UTF-8.

#include "app/model/AppModel.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "core/platform/KeychainStore.h"

#include "../../tests/app/jobs/ManualJobClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using OstrelApp::AppModel;

QString realisticText(qsizetype bytes)
{
    QRandomGenerator random(57);
    std::vector<char16_t> han(3000);
    for (std::size_t i = 0; i < han.size(); ++i)
        han[i] = char16_t(0x4E00 + (i * 7919) % 20000);
    std::vector<QString> words;
    words.reserve(8000);
    for (int i = 0; i < 8000; ++i) {
        const int length = 1 + int(random.bounded(4));
        QString word;
        for (int c = 0; c < length; ++c) {
            // Zipf over the characters: the common ones come first.
            const double u = random.generateDouble();
            const auto rank = std::size_t(std::pow(double(han.size()), u)) - 1;
            word += QChar(han[std::min(rank, han.size() - 1)]);
        }
        words.push_back(word);
    }
    std::vector<double> cumulative(words.size());
    double sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i)
        cumulative[i] = sum += 1.0 / double(i + 1);
    auto word = [&] {
        const double at = random.generateDouble() * sum;
        return words[std::size_t(std::lower_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin())];
    };
    QString text;
    qsizetype written = 0;
    int line = 0;
    while (written < bytes) {
        QString sentence;
        if (line++ % 40 == 0)
            sentence = QStringLiteral("# 第 %1 節\n").arg(line / 40 + 1);
        const int length = 8 + int(random.bounded(33));
        QString body;
        while (body.size() < length)
            body += word();
        sentence += body + (random.bounded(3) == 0 ? QStringLiteral("嗎？\n") : QStringLiteral("。\n"));
        written += sentence.toUtf8().size();
        text += sentence;
    }
    return text;
}

// Times every event the GUI thread delivers, so the run can name what held
// the event loop longest (the stall's likely cause).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!recording)
            return QApplication::notify(receiver, event);
        QElapsedTimer took;
        took.start();
        const int type = event->type();
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + u' '
                             + receiver->objectName();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = double(took.nsecsElapsed()) / 1e6;
        if (ms > slowestMs) {
            slowestMs = ms;
            slowest = what + QStringLiteral(" event ") + QString::number(type);
        }
        return handled;
    }
    bool recording = false;
    double slowestMs = 0;
    QString slowest;
};

struct Home
{
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    QString file;
};

Home *home = nullptr;

void importFiveMegabytes(benchmark::State &state)
{
    AppModel &model = *home->model;
    OstrelApp::KnowledgePage page(model);
    page.resize(1080, 900);
    page.show();
    page.setSection(OstrelApp::KnowledgePage::Section::Docs);
    QCoreApplication::processEvents();
    double longestOfAll = 0;
    double sumOfLongest = 0;
    for (auto _ : state) {
        double longest = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        bool done = false;
        QElapsedTimer took;
        took.start();
        sinceTick.start();
        ticker.start();
        auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
        app->recording = true;
        QCoro::connect(model.importDocuments({home->file}), &page, [&done] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The page's own refresh after the import's last publication.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        ticker.stop();
        app->recording = false;
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        longestOfAll = std::max(longestOfAll, longest);
        sumOfLongest += longest;
        state.PauseTiming();
        // Deleted on the account's writer; each ends once the list shows it.
        int deleting = 0;
        for (const Ostrel::KnowledgeDocument &document : model.current().documents()) {
            ++deleting;
            QCoro::connect(model.deleteDocument(model.currentId(), document), &page,
                           [&deleting](const std::optional<QString> &) { --deleting; });
        }
        while (deleting > 0 || model.current().readsInFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (model.current().documents().size() != 0 || !model.current().importFailures().isEmpty())
        state.SkipWithError("the import did not store the document");
    const auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
    state.SetLabel(QStringLiteral("slowest event %1 ms: %2").arg(app->slowestMs, 0, 'f', 1).arg(app->slowest).toStdString());
    state.counters["longest_stall_ms"] = longestOfAll;
    state.counters["mean_longest_stall_ms"] = sumOfLongest / double(state.iterations());
}
BENCHMARK(importFiveMegabytes)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, dir.path().toUtf8() + '/' + name);
    TimedApplication app(argc, argv);
    Ostrel::KeychainStore::keepInProcessOnly();
    Home h;
    h.file = dir.filePath(QStringLiteral("price-list.txt"));
    {
        QFile file(h.file);
        if (!file.open(QIODevice::WriteOnly) || file.write(realisticText(5 * 1000 * 1000).toUtf8()) < 0)
            return 1;
    }
    OstrelApp::AppModelOptions options;
    options.jobClock = std::make_shared<TestSupport::ManualJobClock>();
    options.watchNetwork = false;
    h.model = std::make_unique<AppModel>(options);
    QElapsedTimer waited;
    waited.start();
    while (!h.model->credentialsApplied() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!h.model->currentOrNull())
        return 1;
    home = &h;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    h.model.reset();
    return 0;
}
