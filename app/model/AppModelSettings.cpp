// Saving and reverting the settings pages' working copies, the automatic-reply
// switch, and keep-awake with its power assertions.

#include "app/model/AppModel.h"
#include "app/ui/TimeFormat.h"

#include "core/ai/InferenceGate.h"

#include <QLocale>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString settingsCategory = QStringLiteral("settings");
const QString powerCategory = QStringLiteral("power");

// The slot of the settings saves' gate, given back when the save ends.
class SaveHold
{
public:
    explicit SaveHold(std::shared_ptr<InferenceGate> gate) : m_gate(std::move(gate)) {}
    SaveHold(const SaveHold &) = delete;
    SaveHold &operator=(const SaveHold &) = delete;
    ~SaveHold() { m_gate->release(); }

private:
    std::shared_ptr<InferenceGate> m_gate;
};

// Writes what `store` holds in memory when its turn on `writer` comes (the
// writes run in the order asked); a refused write is logged there, since the
// model may be gone by then.
template<class Store>
QFuture<void> writeCurrentOn(QThreadPool &writer, std::shared_ptr<Store> store, QString category, QString logLead)
{
    return QtConcurrent::run(&writer, [store = std::move(store), category = std::move(category),
                                       logLead = std::move(logLead)] {
        if (auto written = store->writeCurrent(); !written)
            EventLog::shared().error(category, logLead + written.error().message);
    });
}

} // namespace

QCoro::Task<bool> AppModel::saveSettings()
{
    if (m_snapshot) {
        for (AccountRuntime *rt : m_runtimes)
            rt->setSavedSettings(rt->settings());
        assign(m_savedGlobal, m_global, Aspect::Global);
        co_return true;
    }
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    // One save at a time: a press while one runs saves what is there once
    // that one has ended, so the files never get an older record last.
    const std::shared_ptr<InferenceGate> gate = m_settingsSaveGate;
    co_await gate->acquire();
    const SaveHold hold(gate);
    if (gone(self))
        co_return false;

    // What this save writes: the working copies as they are now. Every account
    // with unsaved edits, the current one always: an account switched away from
    // while its edits were kept still has them.
    QList<std::pair<QString, AppSettings>> accounts;
    for (AccountRuntime *rt : m_runtimes) {
        if (rt->accountId() != m_currentId && rt->settings() == rt->savedSettings())
            continue;
        accounts.append({rt->accountId(), rt->settings()});
    }
    const GlobalSettings global = m_global;
    // A single field stored while the writes run (the automatic-reply switch,
    // keep-awake) is in both copies already; it is kept on top of what this save
    // wrote, and an edit typed meanwhile stays an unsaved edit.
    m_saveUnderWay.emplace();
    const auto underWay = qScopeGuard([this, self] {
        if (self)
            m_saveUnderWay.reset();
    });

    for (const auto &entry : accounts) {
        const QString &accountId = entry.first;
        const AppSettings &record = entry.second;
        AccountRuntime *rt = runtime(accountId);
        if (!rt)
            continue; // removed meanwhile: its files went with it
        const QString name = rt->account().name;
        const std::shared_ptr<SettingsStore> store = rt->sharedSettingsStore();
        const auto withFields = [this, id = accountId](AppSettings settings) {
            for (const auto &change : m_saveUnderWay->accounts.value(id))
                change(settings);
            return settings;
        };
        // What is in force again should the write be refused.
        const AppSettings inForce = store->current();
        // The processor reads the saved record from here on; the file follows.
        store->change([&](AppSettings &s) { s = withFields(record); });
        QFuture<Result> writing = QtConcurrent::run(&writer(accountId), [store] { return store->writeCurrent(); });
        co_await writing;
        if (gone(self))
            co_return false;
        const Result written = writing.result();
        if (!written) {
            // Not saved, as the user is told: the processor goes back to what
            // was in force before, the fields stored meanwhile still on top.
            store->change([&](AppSettings &s) { s = withFields(inForce); });
            // A field stored meanwhile had its write queued behind this one, and
            // it writes what is in memory when it runs: the refused record, if
            // it ran before the store was put back. One more write behind it
            // puts what is in force into the file again.
            if (!m_saveUnderWay->accounts.value(accountId).isEmpty())
                (void)writeCurrentOn(writer(accountId), store, settingsCategory, QStringLiteral("儲存設定失敗："));
            m_log.error(settingsCategory, QStringLiteral("儲存設定失敗：") + written.error().message);
            assign(m_settingsSaveFailure,
                   std::optional<QString>(QStringLiteral("「") + name
                                          + QStringLiteral("」的設定沒有存進檔案，變更都還在。請確認磁碟還有空間、資料夾可以寫入，再按一次「儲存變更」。")),
                   Aspect::Global);
            co_return false;
        }
        if (AccountRuntime *found = runtime(accountId))
            found->setSavedSettings(withFields(record));
    }

    const auto withGlobalFields = [this](GlobalSettings settings) {
        for (const auto &change : m_saveUnderWay->global)
            change(settings);
        return settings;
    };
    const GlobalSettings globalInForce = m_globalStore->current();
    m_globalStore->change([&](GlobalSettings &g) { g = withGlobalFields(global); });
    QFuture<Result> writing = QtConcurrent::run(&globalWriter(), [store = m_globalStore] { return store->writeCurrent(); });
    co_await writing;
    if (gone(self))
        co_return false;
    if (const Result written = writing.result(); !written) {
        // The account's settings stay saved; the global ones remain an unsaved
        // edit, and what was in force before is in force again.
        m_globalStore->change([&](GlobalSettings &g) { g = withGlobalFields(globalInForce); });
        if (!m_saveUnderWay->global.isEmpty()) // as for an account above
            (void)writeCurrentOn(globalWriter(), m_globalStore, settingsCategory, QStringLiteral("無法儲存共用設定："));
        m_log.error(settingsCategory, QStringLiteral("儲存設定失敗：") + written.error().message);
        assign(m_settingsSaveFailure,
               std::optional<QString>(QStringLiteral("共用設定沒有存進檔案，變更都還在。請確認磁碟還有空間、資料夾可以寫入，再按一次「儲存變更」。")),
               Aspect::Global);
        co_return false;
    }
    assign(m_settingsSaveFailure, std::optional<QString>(), Aspect::Global);
    const GlobalSettings saved = withGlobalFields(global);
    const GlobalSettings previous = std::exchange(m_savedGlobal, saved);
    markChanged(Aspect::Global);
    // What was written takes effect: the engine takes the new per-call limit for
    // the inferences that follow.
    m_engine->setInferenceTimeout(saved.inferenceTimeoutSeconds);
    // The local model server is a setting of this desktop; a new address applies
    // at once instead of at the next launch.
    if (modelServerConfig(previous).baseUrl != saved.modelServerURL || previous.chatModel != saved.chatModel
        || previous.embeddingModel != saved.embeddingModel)
        m_engine->setModelServerConfig(modelServerConfig(saved));
    locateTunnelTool();
    applyPowerState();
    co_return true;
}

void AppModel::revertSettings()
{
    for (AccountRuntime *rt : m_runtimes)
        rt->setSettings(rt->savedSettings());
    assign(m_global, m_savedGlobal, Aspect::Global);
    assign(m_settingsSaveFailure, std::optional<QString>(), Aspect::Global);
    // A save still writing puts the edits just discarded in force and in the
    // files once it ends; a save behind it writes what the window has now.
    if (m_saveUnderWay) {
        auto saving = saveSettings();
        Q_UNUSED(saving);
    }
}

void AppModel::setAutoReply(bool on, AccountRuntime *account)
{
    AccountRuntime *rt = account ? account : currentOrNull();
    if (!rt)
        return;
    (void)applyField(*rt, [on](AppSettings &s) { s.autoReplyEnabled = on; });
}

void AppModel::setManualChecklistStep(const QString &key, bool done, AccountRuntime *account)
{
    AccountRuntime *rt = account ? account : currentOrNull();
    if (!rt)
        return;
    (void)applyField(*rt, [key, done](AppSettings &s) { s.manualChecklist.insert(key, done); });
}

QFuture<void> AppModel::writeSettingsField(AccountRuntime &rt, std::function<void(AppSettings &)> change,
                                          QString logLead, QString category)
{
    if (m_snapshot)
        return QtFuture::makeReadyFuture();
    // In force at once for every reader of the store (the processor among
    // them); the file follows on the account's writer, behind the writes asked
    // before, each writing the record as it is in memory then.
    rt.settingsStore().change(change);
    if (m_saveUnderWay)
        m_saveUnderWay->accounts[rt.accountId()].append(change);
    return writeCurrentOn(writer(rt.accountId()), rt.sharedSettingsStore(), std::move(category), std::move(logLead));
}

QFuture<void> AppModel::writeGlobalField(std::function<void(GlobalSettings &)> change)
{
    if (m_snapshot || !m_globalStore)
        return QtFuture::makeReadyFuture();
    m_globalStore->change(change);
    if (m_saveUnderWay)
        m_saveUnderWay->global.append(change);
    return writeCurrentOn(globalWriter(), m_globalStore, settingsCategory, QStringLiteral("無法儲存共用設定："));
}

QThreadPool &AppModel::globalWriter()
{
    if (!m_globalWriter) {
        m_globalWriter = std::make_unique<QThreadPool>();
        // One thread: the writes run in the order they were handed over.
        m_globalWriter->setMaxThreadCount(1);
    }
    return *m_globalWriter;
}

QFuture<void> AppModel::applyField(AccountRuntime &rt, const std::function<void(AppSettings &)> &change)
{
    AppSettings edited = rt.settings();
    change(edited);
    rt.setSettings(edited);
    AppSettings saved = rt.savedSettings();
    change(saved);
    rt.setSavedSettings(saved);
    // Only this field: other unsaved edits of the working copy are not written.
    return writeSettingsField(rt, change);
}

void AppModel::setKeepAwake(bool on, std::optional<double> durationSeconds)
{
    std::optional<QDateTime> until;
    if (on && durationSeconds)
        until = QDateTime::currentDateTimeUtc().addMSecs(qint64(*durationSeconds * 1000));
    m_global.keepAwake = on;
    m_global.keepAwakeUntil = until;
    m_savedGlobal.keepAwake = on;
    m_savedGlobal.keepAwakeUntil = until;
    markChanged(Aspect::Global);
    (void)writeGlobalField([on, until](GlobalSettings &g) {
        g.keepAwake = on;
        g.keepAwakeUntil = until;
    });
    applyPowerState();
    if (!on) {
        m_log.info(powerCategory, QStringLiteral("保持喚醒已關閉"));
    } else if (durationSeconds) {
        m_log.info(powerCategory,
                   QStringLiteral("保持喚醒已開啟（%1 分鐘）").arg(qint64(*durationSeconds) / 60));
    } else {
        m_log.info(powerCategory, QStringLiteral("保持喚醒已開啟"));
    }
}

void AppModel::setKeepDisplayAwake(bool on)
{
    m_global.keepDisplayAwake = on;
    m_savedGlobal.keepDisplayAwake = on;
    markChanged(Aspect::Global);
    (void)writeGlobalField([on](GlobalSettings &g) { g.keepDisplayAwake = on; });
    applyPowerState();
}

void AppModel::applyPowerState()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_global.keepAwake && m_global.keepAwakeUntil && *m_global.keepAwakeUntil <= now) {
        m_global.keepAwake = false;
        m_global.keepAwakeUntil.reset();
        m_savedGlobal.keepAwake = false;
        m_savedGlobal.keepAwakeUntil.reset();
        markChanged(Aspect::Global);
        (void)writeGlobalField([](GlobalSettings &g) {
            g.keepAwake = false;
            g.keepAwakeUntil.reset();
        });
        m_log.info(powerCategory, QStringLiteral("保持喚醒時間到，已自動關閉"));
    }
    const bool inForce = m_global.keepAwakeActive(now);
    // The display switch alone never keeps anything awake.
    if (!m_snapshot)
        m_power->update(inForce, inForce && m_global.keepDisplayAwake);
    assign(m_keepAwakeActive, inForce, Aspect::KeepAwake);
}

QString AppModel::keepAwakeLabel() const
{
    if (!m_global.keepAwakeActive(QDateTime::currentDateTimeUtc()))
        return QStringLiteral("關閉");
    const QString suffix = m_global.keepDisplayAwake ? QStringLiteral("・螢幕保持開啟") : QString();
    if (!m_global.keepAwakeUntil)
        return QStringLiteral("無限期") + suffix;
    return QStringLiteral("至 ") + TimeFormat::shortTime(m_global.keepAwakeUntil->toLocalTime().time())
           + suffix;
}

} // namespace OstrelApp
