// A program that logs through the process-wide log and returns from main() at
// once: "<run>.<i>" for i below the count from the GUI thread, then "<run>.last"
// from a thread of its own.
#include "core/foundation/EventLog.h"

#include <QCoreApplication>

#include <thread>

int main(int argc, char **argv)
{
    std::thread last;
    {
        QCoreApplication app(argc, argv);
        if (argc < 3)
            return 2;
        const QString run = QString::fromLocal8Bit(argv[1]);
        const int count = QByteArray(argv[2]).toInt();
        for (int i = 0; i < count; ++i)
            Ostrel::EventLog::shared().info(QStringLiteral("probe"), run + u'.' + QString::number(i));
        last = std::thread([run] {
            Ostrel::EventLog::shared().info(QStringLiteral("probe"), run + QStringLiteral(".last"));
        });
        last.join();
    }
    return 0;
}
