// A stand-in first instance for the lock test: takes the instance lock in the
// folder it is given, says so, and holds it until its standard input closes.
#include "app/entry/InstanceLock.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    OstrelApp::InstanceLock lock(QString::fromLocal8Bit(argv[1]));
    if (!lock.tryLock())
        return 3;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
