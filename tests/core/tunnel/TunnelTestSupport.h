#pragma once

// Shared pieces of the tunnel supervisor's tests: the stand-in `cloudflared` and
// its record folder, free loopback ports, a look at live processes, and a fixture
// with a throw-away home, its own event log, a DNS-over-HTTPS stand-in and short
// waits.

#include "DohStandIn.h"
#include "FreePort.h"
#include "TempHome.h"

#include "core/foundation/EventLog.h"
#include "core/tunnel/TunnelManager.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

namespace TunnelTest {

// The built stand-in executable (named "cloudflared").
QString standInPath();
using TestSupport::freePort;
// True while the process exists and is not a zombie.
bool isAlive(qint64 pid);
// Live stand-in processes launched for `localPort`.
QList<qint64> liveStandIns(qint64 localPort);
void killStandIns(qint64 localPort);

// The folder the stand-in reads its plan from and writes its records to.
class StandInDir
{
public:
    explicit StandInDir(QString path = {}) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }

    void plan(const QStringList &lines) const;
    int launches() const;
    // The launch's process identifier, once it has written it; 0 before.
    qint64 pid(int launch) const;
    QStringList args(int launch) const;
    QStringList env(int launch) const;
    int terms(int launch) const;

private:
    QString read(const QString &name) const;
    QString m_path;
};

class TunnelFixture : public TestSupport::TempHome
{
protected:
    void SetUp() override;
    void TearDown() override;

    Ostrel::TunnelOptions fastOptions() const;
    // A supervisor for the fixture's ports whose states are recorded in `states`.
    Ostrel::TunnelManager &makeManager(const QString &override, Ostrel::TunnelOptions options);
    Ostrel::TunnelManager &makeManager() { return makeManager(standInPath(), fastOptions()); }

    // Messages logged in the category at the level, in order.
    QStringList logged(const QString &category, Ostrel::LogLevel level) const;
    QStringList loggedContaining(const QString &text) const;
    QString pidFileText() const;
    bool pidFileExists() const;
    bool sawState(const Ostrel::TunnelState &state) const { return states.contains(state); }
    static QUrl quickTunnel(const QString &name);

    qint64 localPort = 0;
    qint64 metricsPort = 0;
    StandInDir standIn;
    std::unique_ptr<DohStandIn> doh;
    std::unique_ptr<Ostrel::EventLog> log;
    std::unique_ptr<QObject> receiver;
    std::unique_ptr<Ostrel::TunnelManager> manager;
    QList<Ostrel::TunnelState> states;
};

} // namespace TunnelTest

// Readable failures for states and texts.
namespace Ostrel {
void PrintTo(const TunnelState &state, std::ostream *out);
}
void PrintTo(const QString &text, std::ostream *out);
