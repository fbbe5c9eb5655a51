#include "app/model/Startup.h"
#include "core/foundation/EventLog.h"

#include <QApplication>

#include <csignal>
#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Everything the application writes is private to the user.
    ::umask(077);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorsk"));
    QApplication::setApplicationVersion(QStringLiteral(VORSK_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("quarmel.com"));
    QApplication::setQuitOnLastWindowClosed(false);

    const auto foundation = OstrelApp::runFoundationStartup();

    const int status = QApplication::exec();
    Ostrel::EventLog::shared().flush();
    return status;
}
