#pragma once

// What the setup wizard learns about this computer: the system, processor and
// memory (from /etc/os-release and /proc), whether the desktop's Secret Service
// answers and its default keyring is unlocked, and a trial answer of the local
// model (the AI layer's smoke test), whose script tells whether the model writes
// Traditional Chinese. Each read that can take time runs off the GUI thread or
// as an asynchronous call; the callers' own lifetime guards decide whether a
// result is still wanted when it comes.

#include <QDBusConnection>
#include <QString>

#include <QCoro/QCoroTask>

namespace OstrelApp {

class AppModel;

namespace EnvironmentProbe {

struct SystemFacts
{
    QString osName;    // PRETTY_NAME, else NAME and VERSION; empty when unreadable
    QString processor; // the first "model name" of the processor list
    int cores = 0;
    qint64 memoryBytes = 0; // MemTotal; 0 when unreadable
};

SystemFacts readSystemFacts(const QString &osRelease = QStringLiteral("/etc/os-release"),
                            const QString &cpuInfo = QStringLiteral("/proc/cpuinfo"),
                            const QString &memInfo = QStringLiteral("/proc/meminfo"));
// readSystemFacts on a worker thread.
QCoro::Task<SystemFacts> systemFacts();
// One line for the check row: "系統・處理器 × 核數・記憶體 N GB", each part only when known.
QString describe(const SystemFacts &facts);

enum class KeyringState {
    Unlocked,  // the Secret Service answers and its default keyring is open
    Locked,    // it answers, but the default keyring is locked
    NoDefault, // it answers, but has no default keyring yet
    Missing,   // nothing answers under the Secret Service's name
};
inline const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");
QCoro::Task<KeyringState> keyringState(QDBusConnection bus = QDBusConnection::sessionBus(),
                                       QString service = secretServiceName);

struct SmokeOutcome
{
    bool ok = false;
    QString text;      // the model's answer
    double seconds = 0;
    QString error;     // why there is no answer
    // The answer is written in Traditional Chinese.
    bool traditionalChinese = false;
};
// The AI layer's smoke test, on the engine's thread.
QCoro::Task<SmokeOutcome> smokeTest(AppModel &model);

} // namespace EnvironmentProbe
} // namespace OstrelApp
