// Saving and reverting the settings pages' working copies, the automatic-reply
// switch, and keep-awake with its power assertions.

#include "app/model/AppModel.h"
#include "app/ui/TimeFormat.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString settingsCategory = QStringLiteral("settings");
const QString powerCategory = QStringLiteral("power");

} // namespace

void AppModel::saveSettings()
{
    if (m_snapshot) {
        for (AccountRuntime *rt : m_runtimes)
            rt->setSavedSettings(rt->settings());
        assign(m_savedGlobal, m_global, Aspect::Global);
        return;
    }
    // Every account with unsaved edits, the current one always: an account
    // switched away from while its edits were kept still has them.
    for (AccountRuntime *rt : m_runtimes) {
        if (rt->accountId() != m_currentId && rt->settings() == rt->savedSettings())
            continue;
        if (auto saved = rt->settingsStore().save(rt->settings()); !saved) {
            m_log.error(settingsCategory, QStringLiteral("儲存設定失敗：") + saved.error().message);
            assign(m_settingsSaveFailure,
                   std::optional<QString>(QStringLiteral("「") + rt->account().name
                                          + QStringLiteral("」的設定沒有存進檔案，變更都還在。請確認磁碟還有空間、資料夾可以寫入，再按一次「儲存變更」。")),
                   Aspect::Global);
            return;
        }
        rt->setSavedSettings(rt->settings());
    }
    if (auto saved = m_globalStore->save(m_global); !saved) {
        // The account's settings stay saved; the global ones remain an unsaved edit.
        m_log.error(settingsCategory, QStringLiteral("儲存設定失敗：") + saved.error().message);
        assign(m_settingsSaveFailure,
               std::optional<QString>(QStringLiteral("共用設定沒有存進檔案，變更都還在。請確認磁碟還有空間、資料夾可以寫入，再按一次「儲存變更」。")),
               Aspect::Global);
        return;
    }
    assign(m_settingsSaveFailure, std::optional<QString>(), Aspect::Global);
    const GlobalSettings previous = std::exchange(m_savedGlobal, m_global);
    markChanged(Aspect::Global);
    // The engine takes the new per-call limit for the inferences that follow.
    m_engine->setInferenceTimeout(m_global.inferenceTimeoutSeconds);
    // The local model server is a setting of this desktop; a new address applies
    // at once instead of at the next launch.
    if (modelServerConfig(previous).baseUrl != m_global.modelServerURL || previous.chatModel != m_global.chatModel
        || previous.embeddingModel != m_global.embeddingModel)
        m_engine->setModelServerConfig(modelServerConfig(m_global));
    locateTunnelTool();
    applyPowerState();
}

void AppModel::revertSettings()
{
    for (AccountRuntime *rt : m_runtimes)
        rt->setSettings(rt->savedSettings());
    assign(m_global, m_savedGlobal, Aspect::Global);
    assign(m_settingsSaveFailure, std::optional<QString>(), Aspect::Global);
}

void AppModel::setAutoReply(bool on, AccountRuntime *account)
{
    AccountRuntime *rt = account ? account : currentOrNull();
    if (!rt)
        return;
    applyField(*rt, [on](AppSettings &s) { s.autoReplyEnabled = on; });
}

void AppModel::setManualChecklistStep(const QString &key, bool done, AccountRuntime *account)
{
    AccountRuntime *rt = account ? account : currentOrNull();
    if (!rt)
        return;
    applyField(*rt, [key, done](AppSettings &s) { s.manualChecklist.insert(key, done); });
}

QFuture<void> AppModel::writeSettingsField(AccountRuntime &rt, std::function<void(AppSettings &)> change)
{
    if (m_snapshot)
        return QtFuture::makeReadyFuture();
    // The store changes the record as it is at the write, so a save made on
    // this thread meanwhile stays.
    return QtConcurrent::run(&writer(rt.accountId()), [store = rt.sharedSettingsStore(), change = std::move(change)] {
        if (auto written = store->update(change); !written)
            EventLog::shared().error(QStringLiteral("settings"), written.error().message);
    });
}

void AppModel::applyField(AccountRuntime &rt, const std::function<void(AppSettings &)> &change)
{
    AppSettings edited = rt.settings();
    change(edited);
    rt.setSettings(edited);
    AppSettings saved = rt.savedSettings();
    change(saved);
    rt.setSavedSettings(saved);
    // Only this field: other unsaved edits of the working copy are not written.
    if (!m_snapshot)
        (void)rt.settingsStore().update(change);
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
    if (!m_snapshot) {
        (void)m_globalStore->update([&](GlobalSettings &g) {
            g.keepAwake = on;
            g.keepAwakeUntil = until;
        });
    }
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
    if (!m_snapshot)
        (void)m_globalStore->update([on](GlobalSettings &g) { g.keepDisplayAwake = on; });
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
        if (!m_snapshot) {
            (void)m_globalStore->update([](GlobalSettings &g) {
                g.keepAwake = false;
                g.keepAwakeUntil.reset();
            });
        }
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
