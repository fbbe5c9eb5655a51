// A stand-in application for the termination test: installs the watch, then keeps
// its GUI thread busy so that only the watch can end the process.
#include "app/entry/TerminationWatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <optional>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString marker = QString::fromLocal8Bit(argv[1]);
    const bool busy = argc > 2 && QByteArray(argv[2]) == "busy";
    // "linger": after the quit and the watch, the program says so and takes
    // a moment before it ends, as the real one writes its last log lines.
    const bool linger = argc > 2 && QByteArray(argv[2]) == "linger";
    std::optional<OstrelApp::TerminationWatch> watch;
    watch.emplace(
        [marker] {
            QFile file(marker);
            if (file.open(QIODevice::WriteOnly))
                file.write("cleaned");
        },
        [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    QTimer::singleShot(0, [busy] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        if (busy)
            std::this_thread::sleep_for(std::chrono::seconds(30));
    });
    const int status = app.exec();
    watch.reset();
    if (linger) {
        std::fputs("after\n", stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return status == 0 ? 7 : status; // a normal quit is told apart from the watch's exit
}
