/*
 * Supervises one cloudflared child and publishes its state, from launch through a public address
 * to the relaunch after an exit. start loops over launch and waitForHostname; the address comes
 * from the child's output or its metrics endpoint and is announced after a DNS wait. An exit
 * arrives in handleTermination, which waits and starts again unless stop was called. Other calls
 * can run during a co_await, so code that resumes compares the launch generation, the process
 * pointer or the wait watch before it acts on shared members.
 */
#include "core/tunnel/TunnelManager.h"

#include "core/errors/ErrorText.h"

#include "core/foundation/AppPaths.h"
#include "core/foundation/EventLog.h"
#include "core/tunnel/DnsOverHttps.h"
#include "core/tunnel/ProcessTable.h"
#include "core/tunnel/StaleTunnelProcesses.h"
#include "core/tunnel/TunnelHttp.h"
#include "core/tunnel/TunnelOutputLine.h"
#include "core/util/Files.h"
#include "core/util/Json.h"
#include "core/util/Text.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>


#include <algorithm>

namespace Ostrel {

namespace {

const QString kTunnel = QStringLiteral("tunnel");
const QString kTool = QStringLiteral("cloudflared");

// min(2^k, 60) without overflowing for large k.
qint64 exitDelaySeconds(qint64 k)
{
    // 2^5 is 32 and 2^6 is 64, so from 6 on the cap applies and the shift stays small.
    return k >= 6 ? 60 : qint64(1) << k;
}

// min(300 × 2^n, 1800).
qint64 rateLimitDelaySeconds(qint64 n)
{
    // n = 0, 1 and 2 give 300, 600 and 1200 seconds; n = 3 would give 2400, which is over the cap.
    return n >= 3 ? 1800 : std::min<qint64>(300 * (qint64(1) << n), 1800);
}

QString lastLines(const QStringList &lines, qsizetype count)
{
    // With fewer lines than asked for, the start is held at 0 and the whole list is joined.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QStringLiteral(" | "));
}

// A pause among the supervisor's own waits, so that its going ends the wait for
// the name too; false at once when it has gone already.
QCoro::Task<bool> pauseOf(QPointer<TunnelManager> self, std::chrono::milliseconds duration,
                          QCoro::Task<bool> (TunnelManager::*pause)(std::chrono::milliseconds))
{
    if (!self)
        co_return false;
    co_return co_await (self.data()->*pause)(duration);
}

// `watch` tells that the supervisor is being destroyed, which `self` does not yet
// tell while its destructor runs.
QCoro::Task<> confirmWhenResolved(QPointer<TunnelManager> self, Waits::Watch watch, QUrl url,
                                  DnsOverHttps::Settings dns,
                                  std::chrono::milliseconds timeout,
                                  void (TunnelManager::*finish)(const QUrl &, bool),
                                  QCoro::Task<bool> (TunnelManager::*pause)(std::chrono::milliseconds))
{
    // Holds the guarded pointer instead of this, because the DNS wait may outlive the supervisor.
    const DnsOverHttps::Pause between = [self, pause](std::chrono::milliseconds duration) {
        return pauseOf(self, duration, pause);
    };
    // A time-out is handed on as well, with ready false, and the address is then used all the
    // same.
    const bool ready = co_await DnsOverHttps::waitForDNS(dns, url.host(), timeout, between);
    if (self && !watch.ended())
        (self.data()->*finish)(url, ready);
}

} // namespace

TunnelManager::TunnelManager(qint64 localPort, qint64 metricsPort, QString executableOverride, EventLog &log,
                             TunnelOptions options, QObject *parent)
    : QObject(parent)
    , m_localPort(localPort)
    , m_metricsPort(metricsPort)
    , m_executableOverride(std::move(executableOverride))
    , m_log(log)
    , m_options(std::move(options))
    , m_splitter(m_options.maxLineBytes)
{
    // Needed for the state to travel in queued signals to receivers on other threads.
    qRegisterMetaType<Ostrel::TunnelState>();
}

TunnelManager::~TunnelManager()
{
    // Comes first, so that coroutines in a pause can learn of the end before the children are
    // dealt with.
    m_waits.end();
    // A QProcess still running when destroyed is killed and reaped by Qt itself.
    for (QProcess *child : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        // Without this, the exit seen by waitForFinished below would call handleTermination on an
        // object that is being destroyed.
        child->disconnect(this);
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(3000);
        }
    }
}

// ---- state stream ---------------------------------------------------------

void TunnelManager::setState(TunnelState state)
{
    if (state == m_state)
        return;
    // Stored before the signal goes out, since a directly connected receiver may read the state or
    // call back at once.
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

QMetaObject::Connection TunnelManager::states(QObject *receiver, StateHandler handler)
{
    // On the supervisor's own thread no change can slip in between connecting and copying the
    // current state, so the receiver neither misses one nor gets them out of order.
    Q_ASSERT(QThread::currentThread() == thread());
    auto connection = connect(this, &TunnelManager::stateChanged, receiver, handler);
    const TunnelState current = m_state;
    if (receiver->thread() == thread())
        handler(current);
    else // queued before any later change, so it still arrives first
        QMetaObject::invokeMethod(receiver, [handler, current] { handler(current); }, Qt::QueuedConnection);
    return connection;
}

// ---- locating the tool ------------------------------------------------------

QStringList TunnelManager::cloudflaredCandidates(const QString &override)
{
    // The order is the preference, as locateCloudflared takes the first hit. The override merely
    // leads the list, so a mistyped one falls through to the other places.
    QStringList candidates;
    if (!override.isEmpty())
        candidates.append(override);
    candidates.append(AppPaths::supportDirectory() + QStringLiteral("/bin/cloudflared"));
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    for (const QString &folder : path.split(u':', Qt::SkipEmptyParts)) {
        // A relative PATH entry would make the tool depend on the current folder.
        if (QDir::isAbsolutePath(folder))
            candidates.append(QDir::cleanPath(folder) + QStringLiteral("/cloudflared"));
    }
    candidates.append(QDir::homePath() + QStringLiteral("/.local/bin/cloudflared"));
    candidates.append(QStringLiteral("/usr/bin/cloudflared"));
    return candidates;
}

std::optional<QString> TunnelManager::locateCloudflared(const QString &override)
{
    for (const QString &candidate : cloudflaredCandidates(override)) {
        const QFileInfo info(candidate);
        // A folder can carry the execute bit too, hence the file test; a symbolic link is judged
        // by its target.
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

QString TunnelManager::notFoundMessage()
{
    return QStringLiteral("找不到 cloudflared，請在「設定」→「系統」的 cloudflared 路徑填入它的完整位置，"
                          "或將它安裝到 PATH 中的資料夾、~/.local/bin 或 /usr/bin");
}

void TunnelManager::terminateFromPIDFile()
{
    StaleTunnelProcesses::terminateFromPidFile(ProcessTable::system());
}

// ---- helpers ----------------------------------------------------------------

qint64 TunnelManager::childProcessId() const
{
    return m_process ? m_process->processId() : 0;
}

bool TunnelManager::ownsRunningChild(quint64 generation) const
{
    // The pointer alone would not do: after a relaunch it is set again, but to a child other than
    // the one the caller means.
    return m_process && m_generation == generation && m_process->state() == QProcess::Running;
}

QCoro::Task<bool> TunnelManager::pause(std::chrono::milliseconds duration)
{
    // Sleeping through m_waits lets abandon and the destructor cut the pause short, which gives
    // false.
    return m_waits.sleep(duration);
}

void TunnelManager::abandon()
{
    // The child keeps running and the state stays as it is; the coroutines that were pausing
    // return without a relaunch.
    m_waits.end();
}

// ---- start, stop, restart ----------------------------------------------------

QCoro::Task<> TunnelManager::start()
{
    // A loop rather than a restart that awaits a new start(): that would nest one
    // await deeper with every launch that gets no address, once a minute for as
    // long as the network is down.
    for (;;) {
        // Absent when a child was already there, the tool was missing or did not start, or the
        // sweep for leftovers was interrupted. In these cases there is no launch of this call to
        // watch.
        const std::optional<quint64> generation = co_await launch();
        if (!generation)
            co_return;
        // True means that this launch's child outlived the whole wait without an address and must
        // be replaced.
        const bool gaveUp = co_await waitForHostname(*generation);
        if (!gaveUp)
            co_return;
        QString reason = QStringLiteral("未取得網址");
        const bool relaunch = co_await stopForRestart(std::move(reason));
        if (!relaunch)
            co_return;
    }
}

QCoro::Task<std::optional<quint64>> TunnelManager::launch()
{
    if (m_process)
        co_return std::nullopt;
    // Cleared before the pause in killStaleProcesses, so that a stop called during that pause sets
    // it again and is noticed there.
    m_intentionalStop = false;

    const auto executable = locateCloudflared(m_executableOverride);
    if (!executable) {
        // No retry is scheduled, as waiting would not bring the tool; the next start looks for it
        // again.
        setState(TunnelState::failed(notFoundMessage()));
        m_log.error(kTunnel, QStringLiteral("找不到 cloudflared"));
        co_return std::nullopt;
    }

    // Must come before the new process exists, because the sweep looks for this same command line
    // and would signal the new child.
    const bool mayLaunch = co_await killStaleProcesses();
    if (!mayLaunch)
        co_return std::nullopt;

    setState(TunnelState::starting());
    // These flags describe one child's output. Carried over, they would give the next exit the
    // wrong delay or make waitForHostname query a metrics server that is not up yet.
    m_sawRateLimit = false;
    m_sawPortConflict = false;
    m_metricsReady = false;
    m_pendingURL.reset();

    auto *process = new QProcess(this);
    process->setProgram(*executable);
    // The metrics option follows the local address because the sweep matches the launch line up to
    // the port. Its port is fixed so that fetchHostnameFromMetrics knows where to ask.
    process->setArguments({QStringLiteral("tunnel"), QStringLiteral("--no-autoupdate"), QStringLiteral("--url"),
                           QStringLiteral("http://127.0.0.1:") + QString::number(m_localPort),
                           QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:") + QString::number(m_metricsPort)});

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = AppPaths::cloudflaredHomeDirectory();
    Files::ensureDirectory(home);
    // The tool looks for its configuration below HOME, so this keeps files in the user's own home
    // from changing how the tunnel runs.
    environment.insert(QStringLiteral("HOME"), home);
    // cloudflared also reads options from TUNNEL_ variables, and inherited ones could add to the
    // arguments above. keys() returns a separate list, so removing entries does not disturb the
    // loop.
    for (const QString &name : environment.keys()) {
        if (name.startsWith(u"TUNNEL_"))
            environment.remove(name);
    }
    process->setProcessEnvironment(environment);
    // cloudflared logs to standard error; merging lets the one reader and splitter see both
    // streams.
    process->setProcessChannelMode(QProcess::MergedChannels);
    m_stderrTail.clear();
    // Otherwise an unfinished line of the previous child would be joined to the first line of this
    // one.
    m_splitter.reset();

    // Both connections capture this number, so a late report can be matched to its launch.
    // m_generation takes it over only once the process has started.
    const quint64 generation = ++m_launchCounter;
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process, generation] { readOutput(process, generation); });
    connect(process, &QProcess::finished, this, [this, process, generation](int code, QProcess::ExitStatus) {
        // Deferred because the process is still emitting this signal.
        process->deleteLater();
        handleTermination(generation, code);
    });

    process->start(QIODevice::ReadOnly);
    // -1 sets no time limit. As this blocks instead of awaiting, the event loop does not run
    // between the launch and the lines that store the child.
    if (!process->waitForStarted(-1)) {
        // The page shows the reason in Chinese; Qt's own text goes to the log beside it.
        const QString description = ErrorText::tunnelLaunch(process->error());
        const QString raw = process->errorString();
        process->disconnect(this);
        process->deleteLater();
        setState(TunnelState::failed(QStringLiteral("cloudflared 啟動失敗：") + description));
        m_log.error(kTunnel, QStringLiteral("啟動失敗：") + description);
        m_log.debug(kTunnel, QStringLiteral("cloudflared 無法啟動：") + raw);
        co_return std::nullopt;
    }

    // Set only after a successful start, so a failed one leaves no child behind and a new start is
    // possible.
    m_process = process;
    m_generation = generation;
    const auto pid = qint32(process->processId());
    // Written at once, so that the next run can find this child even if the application ends
    // abruptly.
    StaleTunnelProcesses::writePidFile(pid);
    m_log.info(kTunnel, QStringLiteral("cloudflared 已啟動 pid ") + QString::number(pid));
    co_return generation;
}

QCoro::Task<> TunnelManager::stop()
{
    // Also cancels a relaunch that is still waiting in handleTermination or killStaleProcesses.
    m_intentionalStop = true;
    // Kept because the member may belong to a newer child once the pauses below are over.
    const quint64 generation = m_generation;
    const QPointer<QProcess> child = m_process;
    if (child) {
        // The output reader of this child ends here.
        disconnect(child, &QProcess::readyReadStandardOutput, this, nullptr);
        if (child->state() != QProcess::NotRunning) {
            child->terminate();
            // The exit is reported to handleTermination during these pauses, and its deleteLater
            // then clears the guarded pointer, so child is tested anew before each use. At most
            // stopChecks pauses pass before the child is killed.
            for (int i = 0; i < m_options.timings.stopChecks && child && child->state() != QProcess::NotRunning; ++i) {
                const bool paused = co_await pause(m_options.timings.stopCheckInterval);
                if (!paused)
                    co_return; // the destructor ends the child
            }
            if (child && child->state() != QProcess::NotRunning)
                child->kill(); // considered gone from here on; its exit report will be ignored
        }
    }
    if (m_generation != generation) {
        // While this stop waited, the child ended and a start() called after this
        // stop launched a new one: that child is not this stop's to end.
        co_return;
    }
    // A killed child reports its exit later; with no process held, handleTermination ignores that
    // report and schedules nothing.
    m_process = nullptr;
    m_pendingURL.reset();
    StaleTunnelProcesses::removePidFile();
    setState(TunnelState::stopped());
    m_log.info(kTunnel, QStringLiteral("cloudflared 已停止"));
}

QCoro::Task<> TunnelManager::restart(QString reason)
{
    const bool relaunch = co_await stopForRestart(std::move(reason));
    if (relaunch)
        co_await start();
}

QCoro::Task<bool> TunnelManager::stopForRestart(QString reason)
{
    m_log.warning(kTunnel, QStringLiteral("重新啟動 cloudflared：") + reason);
    // Taken before the await, because afterwards the members may no longer be looked at until the
    // watch has shown that the supervisor still stands.
    const Waits::Watch watch = m_waits.watch();
    co_await stop();
    if (watch.ended())
        co_return false;
    if (m_process)
        co_return false; // a later start() has already launched the next child
    // Replaces the stopped state that stop has just published, so receivers see stopped and then
    // restarting.
    setState(TunnelState::restarting(reason));
    co_return true;
}

// ---- the child's output and exit ------------------------------------------------

void TunnelManager::readOutput(QProcess *process, quint64 generation)
{
    // Read before the check, so that an old child's bytes are drained and do not enter the
    // splitter of the current one.
    const QByteArray bytes = process->readAllStandardOutput();
    if (process != m_process || generation != m_generation)
        return;
    for (const QString &line : m_splitter.feed(bytes)) {
        consumeLogLine(line);
        // If handling a line has let this child go, the lines left over no longer describe the
        // current one.
        if (process != m_process)
            break;
    }
}

QCoro::Task<> TunnelManager::handleTermination(quint64 generation, int code)
{
    if (!m_process || generation != m_generation) {
        // The report of a child that is no longer ours: stop() already let it go,
        // and a newer child (or none) is what the state describes now.
        co_return;
    }
    // Cleared before the delay below, which leaves a start called in the meantime free to launch.
    m_process = nullptr;
    // A DNS wait still running for the old address then finds no match in finishBecomingRunning.
    m_pendingURL.reset();
    StaleTunnelProcesses::removePidFile();
    if (m_intentionalStop)
        co_return;

    qint64 delaySeconds = 0;
    // The rate limit is tested first and has its own counter, raised after use: the first delay is
    // 300 seconds, shown as 5 minutes.
    if (m_sawRateLimit) {
        delaySeconds = rateLimitDelaySeconds(m_rateLimitAttempt);
        ++m_rateLimitAttempt;
        const QString message = QStringLiteral("Cloudflare 暫時限制建立新 Tunnel（429），")
                                + QString::number(delaySeconds / 60) + QStringLiteral(" 分鐘後重試");
        setState(TunnelState::failed(message));
        m_log.error(kTunnel, message);
    } else if (m_sawPortConflict) {
        // The delay here is fixed, but the count still lengthens the one after the next ordinary
        // exit.
        ++m_restartAttempt;
        delaySeconds = 3;
        const QString message =
            QStringLiteral("port ") + QString::number(m_metricsPort) + QStringLiteral(" 被佔用，清理後重試");
        setState(TunnelState::restarting(message));
        m_log.warning(kTunnel, message);
    } else {
        // Raised before use, so the delays run 2, 4, 8, 16 and 32 seconds and then stay at 60.
        ++m_restartAttempt;
        delaySeconds = exitDelaySeconds(m_restartAttempt);
        const QString message = QStringLiteral("cloudflared 結束（代碼 ") + QString::number(code)
                                + QStringLiteral("），") + QString::number(delaySeconds) + QStringLiteral(" 秒後重試");
        setState(TunnelState::restarting(message));
        m_log.warning(kTunnel, message + QStringLiteral("；最後輸出：")
                                   + Text::prefixGraphemes(lastLines(m_stderrTail, 3), 400));
    }

    // The scale changes the real wait but not the seconds in the messages: with 0.01, a delay of 8
    // seconds lasts 80 ms.
    const auto delay = std::chrono::milliseconds(qint64(double(delaySeconds) * 1000.0 * m_options.timings.backoffScale));
    const bool paused = co_await pause(delay);
    // A stop called during the delay finds no child to end, and it is this test that keeps the
    // relaunch from happening.
    if (!paused || m_intentionalStop)
        co_return;
    if (m_generation != generation)
        co_return; // launched meanwhile; that child's own exit schedules its own relaunch
    co_await start();
}

// ---- leftovers -----------------------------------------------------------------

QCoro::Task<bool> TunnelManager::killStaleProcesses()
{
    const ProcessTable &processes = m_options.processes ? *m_options.processes : ProcessTable::system();
    // The pause gives signalled processes time to end and free the port. Without candidates the
    // launch goes straight on.
    if (StaleTunnelProcesses::signalLeftovers(processes, m_localPort, m_metricsPort, m_log)) {
        // Not a blocking sleep: the supervisor may share its thread with others.
        // Whatever ran meanwhile is checked below.
        const bool paused = co_await pause(m_options.timings.stalePause);
        // A process held here means that another start got through during the pause.
        if (!paused || m_process || m_intentionalStop)
            co_return false;
    }
    // Comes after the checks, because a child launched during the pause has written its own
    // identifier to this file.
    StaleTunnelProcesses::removePidFile();
    co_return true;
}

// ---- public address discovery ------------------------------------------------------

void TunnelManager::consumeLogLine(const QString &line)
{
    m_stderrTail.append(line);
    // The oldest lines go first, as the messages quote the end of the output.
    if (m_stderrTail.size() > maxOutputTail)
        m_stderrTail.remove(0, m_stderrTail.size() - maxOutputTail);

    const TunnelOutputLine read = TunnelOutputLine::read(line);
    // The flags are only ever set here, so one matching line marks the child until launch clears
    // them.
    if (read.metricsReady)
        m_metricsReady = true;
    if (read.rateLimited)
        m_sawRateLimit = true;
    if (read.portConflict)
        m_sawPortConflict = true;
    if (read.logLevel)
        m_log.log(*read.logLevel, kTool, read.displayText);
    // Comes last, so the flags and the log are up to date before the address is acted on.
    if (read.publicURL)
        becameRunning(*read.publicURL);
}

// Each kind of failure gives an absent value, which waitForHostname takes as not yet and follows
// with another look after its pause.
QCoro::Task<std::optional<QString>> TunnelManager::fetchHostnameFromMetrics()
{
    const QUrl url(QStringLiteral("http://127.0.0.1:") + QString::number(m_metricsPort) + QStringLiteral("/quicktunnel"),
                   QUrl::StrictMode);
    if (!url.isValid())
        co_return std::nullopt;
    const auto answer = co_await TunnelHttp::get(QNetworkRequest(url), m_options.timings.metricsTimeout);
    if (!answer || answer->status != 200)
        co_return std::nullopt;
    const auto object = Json::parseObject(answer->body);
    if (!object)
        co_return std::nullopt;
    const QJsonValue hostname = object->value(u"hostname");
    if (!hostname.isString() || hostname.toString().isEmpty())
        co_return std::nullopt;
    co_return hostname.toString();
}

QCoro::Task<bool> TunnelManager::waitForHostname(quint64 generation)
{
    const QPointer<TunnelManager> self(this);
    // The guarded pointer covers a supervisor that has gone, the watch one whose waits were ended.
    // Both are asked after the request, before any member is read.
    const Waits::Watch watch = m_waits.watch();
    const QDeadlineTimer deadline(m_options.timings.hostnameWait);
    while (!deadline.hasExpired() && ownsRunningChild(generation)) {
        // The output may have given the address already; a pending one has its own DNS wait, so
        // there is nothing left to look for.
        if (m_state.isRunning() || m_pendingURL)
            co_return false;
        // Until the child reports its metrics server, a request could only fail, so the round just
        // pauses.
        if (m_metricsReady) {
            const auto host = co_await fetchHostnameFromMetrics();
            if (!self || watch.ended())
                co_return false;
            // The child may have ended during the request, and an address of an ended child must
            // not be announced.
            if (host && ownsRunningChild(generation)) {
                // A host name that makes no valid address is passed over and the search goes on.
                const QUrl url(QStringLiteral("https://") + *host, QUrl::StrictMode);
                if (url.isValid()) {
                    becameRunning(url);
                    co_return false;
                }
            }
            if (m_pendingURL || m_state.isRunning())
                co_return false;
        }
        const bool paused = co_await pause(m_options.timings.hostnameLookInterval);
        if (!paused)
            co_return false;
    }
    // The address may have arrived during the last pause, after which the deadline ended the loop.
    if (m_state.isRunning() || m_pendingURL)
        co_return false;
    // This wait belongs to its own launch: a child that ended, or a newer one, is
    // the exit reaction's or the newer launch's business.
    if (!ownsRunningChild(generation))
        co_return false;
    setState(TunnelState::failed(QStringLiteral("60 秒內未取得 Quick Tunnel 網址")));
    m_log.error(kTunnel, QStringLiteral("未取得網址，最後輸出：") + lastLines(m_stderrTail, 5));
    co_return true;
}

void TunnelManager::becameRunning(const QUrl &url)
{
    // The output and the metrics endpoint can report the same address; this test and the next keep
    // the second report from starting another DNS wait.
    if (m_state.isRunning() && m_state.publicURL() == url)
        return;
    if (m_pendingURL == url)
        return;
    // A different address replaces a pending one. The older DNS wait runs on, but its result is
    // dropped.
    m_pendingURL = url;
    m_log.info(kTunnel, QStringLiteral("Quick Tunnel 網址：") + url.toString() + QStringLiteral("，等待 DNS 生效…"));
    const DnsOverHttps::Settings dns{m_options.dnsEndpoint, m_options.timings.dnsQueryTimeout,
                                     m_options.timings.dnsQueryInterval};
    // Not awaited: the task starts at once and continues by itself, so reading the output is not
    // held up by the DNS wait.
    confirmWhenResolved(QPointer<TunnelManager>(this), m_waits.watch(), url, dns, m_options.timings.dnsWait,
                        &TunnelManager::finishBecomingRunning, &TunnelManager::pause);
}

void TunnelManager::finishBecomingRunning(const QUrl &url, bool dnsReady)
{
    // Drops the result for an address that was replaced, or that was cleared when its child ended
    // or was stopped.
    if (m_pendingURL != url)
        return;
    if (!m_process || m_process->state() != QProcess::Running)
        return;
    m_pendingURL.reset();
    // The counters are reset here and not at launch, so a child that keeps exiting before it has a
    // usable address meets growing delays.
    m_restartAttempt = 0;
    m_rateLimitAttempt = 0;
    setState(TunnelState::running(url));
    m_log.info(kTunnel, dnsReady ? QStringLiteral("DNS 已生效，Tunnel 運作中：") + url.host()
                                 : QStringLiteral("DNS 等待逾時，仍嘗試使用：") + url.host());
}

} // namespace Ostrel
