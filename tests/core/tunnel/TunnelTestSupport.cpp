#include "TunnelTestSupport.h"

#include "core/foundation/AppPaths.h"

#include <QDir>
#include <QFile>

#include <ostream>
#include <sstream>

#include <signal.h>

using namespace Ostrel;

namespace TunnelTest {

QString standInPath()
{
    return QStringLiteral(VORSK_CLOUDFLARED_STANDIN);
}

bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name in brackets may itself hold blanks or brackets, so the last ')' ends it and the
    // state letter stands two further on: in "7 (a) b) S 1" that is S. X marks a dead process.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

QList<qint64> liveStandIns(qint64 localPort)
{
    QList<qint64> pids;
    const QByteArray program = QFile::encodeName(standInPath());
    // Arguments in cmdline end with a zero byte. With one on both sides the address must be a
    // whole argument, so port 808 does not match a process started for 8080.
    const QByteArray url = QByteArray(1, '\0') + "http://127.0.0.1:" + QByteArray::number(localPort) + '\0';
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = cmdline.readAll();
        if (text.startsWith(QByteArray(program + '\0')) && text.contains(url) && isAlive(pid))
            pids.append(pid);
    }
    return pids;
}

void killStandIns(qint64 localPort)
{
    for (const qint64 pid : liveStandIns(localPort))
        ::kill(pid_t(pid), SIGKILL);
}

void StandInDir::plan(const QStringList &lines) const
{
    QFile file(m_path + QStringLiteral("/plan"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(lines.join(u'\n').toUtf8() + '\n');
}

// A missing file reads as empty text, which the callers turn into 0 or an empty list, so they can
// be polled before a launch has written anything.
QString StandInDir::read(const QString &name) const
{
    QFile file(m_path + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

int StandInDir::launches() const
{
    return read(QStringLiteral("counter")).toInt();
}

qint64 StandInDir::pid(int launch) const
{
    return read(QStringLiteral("launch-%1.pid").arg(launch)).toLongLong();
}

QStringList StandInDir::args(int launch) const
{
    return read(QStringLiteral("launch-%1.args").arg(launch)).split(u'\n', Qt::SkipEmptyParts);
}

QStringList StandInDir::env(int launch) const
{
    return read(QStringLiteral("launch-%1.env").arg(launch)).split(u'\n', Qt::SkipEmptyParts);
}

int StandInDir::terms(int launch) const
{
    return int(read(QStringLiteral("launch-%1.signals").arg(launch)).count(QStringLiteral("TERM")));
}

void TunnelFixture::SetUp()
{
    TempHome::SetUp();
    localPort = freePort();
    do {
        metricsPort = freePort();
    } while (metricsPort == localPort);
    standIn = StandInDir(path(QStringLiteral("standin")));
    QDir().mkpath(standIn.path());
    qputenv("CLOUDFLARED_STANDIN_DIR", QFile::encodeName(standIn.path()));
    QDir().mkpath(path(QStringLiteral("logs")));
    log = std::make_unique<EventLog>(path(QStringLiteral("logs")));
    doh = std::make_unique<DohStandIn>();
    receiver = std::make_unique<QObject>();
}

void TunnelFixture::TearDown()
{
    // The test has failed already, so the extra failure adds detail without changing the result.
    if (HasFailure()) {
        // What the supervisor saw and did, to read the failure by.
        std::ostringstream out;
        for (const TunnelState &state : std::as_const(states)) {
            PrintTo(state, &out);
            out << '\n';
        }
        for (const LogEntry &entry : log->recentEntries().mid(0, 60))
            out << '[' << entry.category.toStdString() << "] " << entry.message.left(300).toStdString() << '\n';
        ADD_FAILURE() << "states and log:\n" << out.str();
    }
    manager.reset();
    receiver.reset();
    killStandIns(localPort);
    if (log)
        log->flush();
    log.reset();
    doh.reset();
    qunsetenv("CLOUDFLARED_STANDIN_DIR");
    TempHome::TearDown();
}

TunnelOptions TunnelFixture::fastOptions() const
{
    TunnelOptions options;
    options.timings.stopChecks = 30;
    options.timings.stopCheckInterval = std::chrono::milliseconds(10);
    options.timings.hostnameWait = std::chrono::milliseconds(1500);
    options.timings.hostnameLookInterval = std::chrono::milliseconds(50);
    options.timings.metricsTimeout = std::chrono::milliseconds(300);
    options.timings.dnsWait = std::chrono::milliseconds(1500);
    options.timings.dnsQueryInterval = std::chrono::milliseconds(30);
    options.timings.dnsQueryTimeout = std::chrono::milliseconds(300);
    options.timings.stalePause = std::chrono::milliseconds(20);
    options.timings.backoffScale = 0.01; // 2 s → 20 ms, 60 s → 600 ms
    options.dnsEndpoint = doh->endpoint();
    return options;
}

TunnelManager &TunnelFixture::makeManager(const QString &override, TunnelOptions options)
{
    // A second call builds the new manager before the old one is destroyed, and `states` keeps
    // what the old one reported.
    manager = std::make_unique<TunnelManager>(localPort, metricsPort, override, *log, std::move(options));
    manager->states(receiver.get(), [this](const TunnelState &state) { states.append(state); });
    return *manager;
}

QStringList TunnelFixture::logged(const QString &category, LogLevel level) const
{
    QStringList messages;
    for (const LogEntry &entry : log->recentEntries()) {
        if (entry.category == category && entry.level == level)
            messages.append(entry.message);
    }
    return messages;
}

QStringList TunnelFixture::loggedContaining(const QString &text) const
{
    QStringList messages;
    for (const LogEntry &entry : log->recentEntries()) {
        if (entry.message.contains(text))
            messages.append(entry.message);
    }
    return messages;
}

QString TunnelFixture::pidFileText() const
{
    // Empty text means a missing or an empty file; pidFileExists() tells them apart.
    QFile file(AppPaths::cloudflaredPidFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool TunnelFixture::pidFileExists() const
{
    return QFile::exists(AppPaths::cloudflaredPidFile());
}

// quickTunnel("standin-1") is the address the first launch announces when its plan names no host.
QUrl TunnelFixture::quickTunnel(const QString &name)
{
    return QUrl(QStringLiteral("https://") + name + QStringLiteral(".trycloudflare.com"));
}

} // namespace TunnelTest

namespace Ostrel {

// Lives in the namespace of TunnelState so that GoogleTest finds it by argument-dependent lookup.
void PrintTo(const TunnelState &state, std::ostream *out)
{
    *out << enumToString(state.kind()).toStdString();
    if (const auto url = state.publicURL())
        *out << "(" << url->toString().toStdString() << ")";
    else if (!state.text().isEmpty())
        *out << "(" << state.text().toStdString() << ")";
}

} // namespace Ostrel

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
