#include "app/entry/InstanceLock.h"
#include "app/entry/LaunchOptions.h"
#include "app/entry/LineEndpointOverride.h"
#include "app/entry/SingleInstance.h"
#include "app/entry/TerminationWatch.h"
#include "app/model/AppModel.h"
#include "app/snapshot/SnapshotDriver.h"
#include "app/tray/TrayController.h"
#include "app/ui/Appearance.h"
#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/tunnel/TunnelManager.h"
#include "core/util/DescriptorTable.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <sys/stat.h>

namespace {

// The longest a quit waits for the service to stop; the termination watch's
// grace period lies beyond it.
constexpr std::chrono::milliseconds shutdownBound{6500};

const QString appCategory = QStringLiteral("app");

// Leaves the event loop for good. QCoreApplication::quit() would first ask every
// window to close, and one that refuses (a sheet that only its own buttons end)
// would cancel the quit after the service had already stopped.
void leaveEventLoop()
{
    QCoreApplication::exit(0);
}

QCoro::Task<> shutDownAndQuit(OstrelApp::AppModel *model, QElapsedTimer clock)
{
    co_await model->shutDown();
    Ostrel::EventLog::shared().info(appCategory,
                                    QStringLiteral("服務已停止，結束Vorsk（%1 ms）").arg(clock.elapsed()));
    leaveEventLoop();
}

} // namespace

int main(int argc, char *argv[])
{
    // While the process has its only thread: grown later, the table would stall
    // every thread opening a descriptor in the first burst of customers.
    Ostrel::DescriptorTable::reserve();
    // Everything the application writes is private to the user.
    ::umask(077);
    // Answered before anything exists, not even the application object.
    const auto options = OstrelApp::LaunchOptions::parse(OstrelApp::LaunchOptions::arguments(argc, argv),
                                                         QStringLiteral(VORSK_VERSION));
    if (options.printAndExit) {
        std::fputs(options.printAndExit->toLocal8Bit().constData(), stdout);
        return 0;
    }
    // On throw-away stores of its own, before anything of the user's is opened.
    if (options.snapshotMode)
        return OstrelApp::SnapshotRenderer::exec(argc, argv, QStringLiteral(VORSK_VERSION));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorsk"));
    QApplication::setApplicationVersion(QStringLiteral(VORSK_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("quarmel.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The house style, light or dark as the desktop asks, following its changes.
    OstrelApp::Appearance::shared().installOnApplication();
    OstrelApp::Appearance::shared().followDesktop();

    OstrelApp::SingleInstance instance(QDBusConnection::sessionBus());
    if (instance.claim(options.page.value_or(QString())) == OstrelApp::SingleInstance::Role::Secondary)
        return 0;
    // Held for the whole run: a frozen first instance does not answer the call
    // above, and must still not get a second service over the same data.
    OstrelApp::InstanceLock dataLock(Ostrel::AppPaths::supportDirectory());
    if (!dataLock.tryLock()) {
        std::fputs((dataLock.refusal() + u'\n').toLocal8Bit().constData(), stderr);
        return 1;
    }

    // The tunnel child must not outlive the application, whichever way it ends.
    // Watched before the model is made: a signal during its start-up (the
    // desktop's logout, say) still ends the program through the orderly quit
    // once there is one to run, instead of cutting it off.
    std::function<void()> quitOnSignal;
    bool signalled = false;
    std::optional<OstrelApp::TerminationWatch> termination;
    termination.emplace(&Ostrel::TunnelManager::terminateFromPIDFile, [&quitOnSignal, &signalled] {
        QMetaObject::invokeMethod(
            qApp,
            [&quitOnSignal, &signalled] {
                if (quitOnSignal)
                    quitOnSignal();
                else
                    signalled = true;
            },
            Qt::QueuedConnection);
    });

    // Created once and shared by every view; its start-up opens the accounts and
    // the global settings, then loads the credentials and starts the service.
    OstrelApp::AppModelOptions modelOptions;
    if (const auto endpoints = OstrelApp::lineEndpointOverride(QProcessEnvironment::systemEnvironment()))
        modelOptions.accounts.lineEndpoints = *endpoints;
    OstrelApp::AppModel model(modelOptions);

    // Every way out stops the service first, within a bound, so that no event
    // in hand is cut off half-way and the processors end before what they use.
    // Once begun, a quit cannot be taken back (the service is stopping), so a
    // second request only waits for the first.
    bool quitting = false;
    const auto requestQuit = [&model, &quitting](const QString &reason) {
        if (std::exchange(quitting, true))
            return;
        Ostrel::EventLog::shared().info(appCategory, QStringLiteral("結束Vorsk：") + reason);
        QTimer::singleShot(shutdownBound, qApp, [] {
            Ostrel::EventLog::shared().warning(appCategory, QStringLiteral("服務未在時限內停止，直接結束"));
            leaveEventLoop();
        });
        QElapsedTimer clock;
        clock.start();
        shutDownAndQuit(&model, clock);
    };

    // A signal that came while the model was being made is answered now.
    quitOnSignal = [requestQuit] { requestQuit(QStringLiteral("收到結束訊號")); };
    if (signalled)
        QMetaObject::invokeMethod(qApp, quitOnSignal, Qt::QueuedConnection);

    // The tray icon with its panel, and the main window it opens (at once where
    // the desktop has no tray). Quits the user asks for settle unsaved settings
    // in the tray first; the termination watch's do not wait for anyone.
    OstrelApp::TrayController tray(model);
    QObject::connect(&tray, &OstrelApp::TrayController::quitRequested, qApp,
                     [requestQuit] { requestQuit(QStringLiteral("使用者要求")); });
    QObject::connect(&model, &OstrelApp::AppModel::quitRequested, &tray, &OstrelApp::TrayController::requestQuit);
    tray.start();
    QObject::connect(&instance, &OstrelApp::SingleInstance::showRequested, &tray, &OstrelApp::TrayController::showRequested);
    if (options.openWindow) {
        const QString page = options.page.value_or(QString());
        QTimer::singleShot(800, &tray, [&tray, page] { tray.showRequested(page); });
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &Ostrel::TunnelManager::terminateFromPIDFile);
    const int status = QApplication::exec();
    // The watch's grace period bounds the quit up to here, as before the
    // model is taken down.
    termination.reset();
    // A picture still being drawn on the pool for a view already gone ends
    // while the application and its fonts are still there.
    QThreadPool::globalInstance()->waitForDone(5000);
    Ostrel::EventLog::shared().flush();
    return status;
}
