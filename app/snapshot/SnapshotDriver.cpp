#include "app/snapshot/SnapshotDriver.h"
#include "app/snapshot/ShowcaseSnapshots.h"
#include "app/snapshot/WizardSnapshots.h"
#include "app/snapshot/UsageSnapshots.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/snapshot/DemoShop.h"
#include "app/snapshot/RichMenuSnapshots.h"
#include "app/snapshot/SnapshotCatalogue.h"
#include "app/snapshot/SnapshotRenderer.h"
#include "app/snapshot/SnapshotSandbox.h"
#include "app/ui/ViewClock.h"
#include "core/foundation/EventLog.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <cstdio>

namespace OstrelApp::SnapshotRenderer {

namespace {

void printLine(FILE *stream, const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// What went wrong in the run, each reported as it happens.
class Failures
{
public:
    void add(const std::optional<QString> &failure)
    {
        if (!failure)
            return;
        ++m_count;
        printLine(stderr, *failure);
    }
    bool any() const { return m_count > 0; }
    int status() const { return any() ? 1 : 0; }

private:
    int m_count = 0;
};

QCoro::Task<> renderAll(const QList<SnapshotImage> &images, AppModel &model, QString passAppearance, QString folder,
                        Failures &failures)
{
    for (const SnapshotImage &image : images) {
        const QString appearance = image.appearance.isEmpty() ? passAppearance : image.appearance;
        std::unique_ptr<QWidget> view = image.make(model, appearance);
        // An image whose subject the demonstration data lacks is not written.
        if (!view)
            continue;
        const QString path = QDir(folder).filePath(image.name(appearance));
        const std::optional<QString> failed = co_await render(std::move(view), image.size, appearance, path);
        failures.add(failed);
        if (image.after)
            image.after(model);
    }
}

// The folder exists and takes files; else why not.
std::optional<QString> prepareFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return QStringLiteral("無法建立截圖資料夾 ") + folder;
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable())
        return QStringLiteral("無法寫入截圖資料夾 ") + folder;
    return std::nullopt;
}

} // namespace

QCoro::Task<int> run(SnapshotOptions options)
{
    Failures failures;
    const QString folder = QFileInfo(options.outputFolder).absoluteFilePath();
    const std::optional<QString> refused = prepareFolder(folder);

    AppModelOptions modelOptions;
    modelOptions.snapshotMode = true;
    auto model = std::make_unique<AppModel>(modelOptions);
    seed(*model);
    // The demonstration shop's readings are published before anything is drawn.
    for (AccountRuntime *rt : model->runtimes()) {
        if (rt->readsInFlight() > 0)
            co_await qCoro(rt, &AccountRuntime::readsSettled);
    }

    if (options.editorDemo) {
        // The process lives as long as the window: the model it edits goes with it.
        QPointer<QDialog> window = openEditorDemo(*model);
        if (window)
            co_await qCoro(window.data(), &QDialog::finished);
        co_return 0;
    }

    // Nothing could be written into a folder that cannot be made or written:
    // said once, and the run ends there.
    if (refused) {
        failures.add(refused);
        co_return failures.status();
    }

    // From here on the views show the moment the shop was ready: drawn early or
    // late in the run, every image tells the same story.
    ViewClock::fix(QDateTime::currentDateTimeUtc());

    // The rich menus, drawn by the rich-menu renderer straight into bitmaps.
    for (const RichMenuImage &image : richMenuImages())
        failures.add(writePng(image.draw(), QDir(folder).filePath(image.fileName)));
    if (options.richMenuOnly) {
        if (!failures.any())
            printLine(stdout, QStringLiteral("richmenu snapshots saved"));
        co_return failures.status();
    }

    for (const QString &appearance : appearances()) {
        co_await renderAll(pageSweepImages(), *model, appearance, folder, failures);
        co_await renderAll(usageImages(), *model, appearance, folder, failures);
        co_await renderAll(namedImages(), *model, appearance, folder, failures);
        if (appearance == lightAppearance)
            co_await renderAll(wizardImages(), *model, appearance, folder, failures);
    }
    for (const QString &appearance : appearances())
        co_await renderAll(glyphImages(), *model, appearance, folder, failures);
    co_await renderAll(showcaseImages(), *model, lightAppearance, folder, failures);
    // The project's own sheets come last, each putting back what it changed.
    for (const QString &appearance : appearances())
        co_await renderAll(extraImages(), *model, appearance, folder, failures);

    if (!failures.any())
        printLine(stdout, QStringLiteral("snapshots saved to ") + folder);
    co_return failures.status();
}

int exec(int argc, char *argv[], const QString &version)
{
    // Before the application object: it reads the platform and the folders.
    // The editor demonstration is a window for a person; everything else draws offscreen.
    bool interactive = false;
    for (int i = 1; i < argc; ++i)
        interactive = interactive || QByteArray(argv[i]) == QByteArrayLiteral("--editor-demo");
    SnapshotSandbox sandbox(!interactive);
    if (!sandbox.isReady()) {
        printLine(stderr, sandbox.errorText());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorsk"));
    QApplication::setApplicationVersion(version);
    QApplication::setOrganizationDomain(QStringLiteral("quarmel.com"));
    QApplication::setQuitOnLastWindowClosed(false);

    const SnapshotOptions options =
        SnapshotOptions::parse(QCoreApplication::arguments(), sandbox.systemTemporaryFolder());
    int status = 1;
    QTimer::singleShot(0, &app, [&options, &status, &app] {
        QCoro::connect(run(options), &app, [&status](int result) {
            status = result;
            QCoreApplication::exit(result);
        });
    });
    QApplication::exec();
    // The event log writes its files on a worker of its own, into the sandbox.
    Ostrel::EventLog::shared().flush();
    return status;
}

} // namespace OstrelApp::SnapshotRenderer
