// Keeping every account's webhook URL at LINE pointed at the current public
// tunnel address, and remembering an endpoint another service of the shop had.

#include "app/model/AppModel.h"

#include "app/model/PendingSecret.h"
#include "app/model/WebhookRoutes.h"

#include "core/errors/ErrorText.h"

#include "core/util/Text.h"

#include <QUuid>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString lineCategory = QStringLiteral("line");

QUrl endpointFor(const QUrl &base, const LineAccount &account)
{
    QString text = base.toString(QUrl::FullyEncoded);
    if (!text.endsWith(u'/'))
        text += u'/';
    return QUrl(text + account.webhookPath(), QUrl::StrictMode);
}

} // namespace

QCoro::Task<> AppModel::syncWebhook(AccountRuntime *runtime, QUrl base)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    if (!rt)
        co_return;
    if (!rt->hasCredentials()) {
        rt->setLineSync(LineSyncState::notConfigured());
        co_return;
    }
    // One registration loop per account: a newer registration, a stop or the
    // account's deletion ends this one at its next step, without a word.
    const quint64 generation = rt->beginSync();
    const auto superseded = [&] { return !self || !rt || rt->syncGeneration() != generation; };

    const QUrl url = endpointFor(base, rt->account());
    const QString urlText = url.toString(QUrl::FullyEncoded);
    rt->setLineSync(LineSyncState::syncing());
    // Kept by the loop, so a call in flight outlives a deleted account.
    const std::shared_ptr<LineClient> line = rt->line();
    const auto tag = [&]() -> QString { return u'[' + rt->account().name + QStringLiteral("] "); };

    for (int attempt = 1; attempt <= webhookAttempts; ++attempt) {
        // LINE's own text for the log, the sentence for the page.
        std::optional<QString> thrown;
        QString shown;
        do {
            const auto current = co_await line->webhookEndpoint();
            if (superseded())
                co_return;
            if (!current) {
                thrown = current.error().errorDescription();
                shown = ErrorText::line(current.error());
                break;
            }
            if (*current)
                rememberPreviousWebhook(*rt, (*current)->endpoint);
            if (!*current || (*current)->endpoint != urlText) {
                const auto set = co_await line->setWebhookEndpoint(url);
                if (superseded())
                    co_return;
                if (!set) {
                    thrown = set.error().errorDescription();
                    shown = ErrorText::line(set.error());
                    break;
                }
                m_log.info(lineCategory, tag() + QStringLiteral("已更新 LINE webhook 網址：") + urlText);
            }
            if (!co_await pause(m_options.timings.webhookTestPause))
                co_return;
            if (superseded())
                co_return;
            const auto test = co_await line->testWebhook(url);
            if (superseded())
                co_return;
            if (!test) {
                thrown = test.error().errorDescription();
                shown = ErrorText::line(test.error());
                break;
            }
            // Read again whether or not the test passed; its failure fails the attempt.
            const auto reread = co_await line->webhookEndpoint();
            if (superseded())
                co_return;
            if (!reread) {
                thrown = reread.error().errorDescription();
                shown = ErrorText::line(reread.error());
                break;
            }
            if (test->success) {
                // A secret waiting for LINE's word that the passing test did
                // not verify: the stored one did, so the new one is not the
                // channel's. One it verified is stored now.
                const std::shared_ptr<PendingSecret> pending = m_routes->pendingSecret(rt->accountId());
                if (const auto waiting = pending->value()) {
                    if (pending->verified(*waiting)) {
                        co_await confirmPendingSecret(rt->accountId());
                        if (superseded())
                            co_return;
                    } else {
                        pending->clearIf(*waiting);
                        m_log.warning(lineCategory, tag() + QStringLiteral("新的 Channel secret 與 LINE 不符，繼續使用原本的"));
                    }
                }
                const bool active = *reread ? (*reread)->active : false;
                rt->setLineSync(LineSyncState::synced(url, active));
                rt->setLastSyncedURL(base);
                if (*reread && !(*reread)->active)
                    m_log.warning(lineCategory, tag() + QStringLiteral("LINE 後台的「Use webhook」尚未開啟"));
                m_log.info(lineCategory, tag() + QStringLiteral("webhook 測試通過"));
                co_return;
            }
            // LINE signs its test request with the channel's secret, and our
            // server answers 401 only to a signature that does not verify with
            // the stored one: that secret is not this channel's, and trying
            // again cannot mend it.
            if (test->statusCode == 401) {
                m_log.warning(lineCategory, tag() + QStringLiteral("LINE 的測試請求簽章驗證失敗：Channel secret 不正確"));
                rt->setLineSync(LineSyncState::secretRejected(QStringLiteral("Channel secret 不正確")));
                // Neither the stored secret nor the one waiting for LINE's word.
                if (const auto waiting = m_routes->pendingSecret(rt->accountId())->value())
                    m_routes->pendingSecret(rt->accountId())->clearIf(*waiting);
                co_return;
            }
            const QString text = QStringLiteral("測試失敗：") + test->reason.value_or(QStringLiteral("?"))
                                 + u' ' + test->detail.value_or(QString());
            m_log.warning(lineCategory, tag() + text);
            rt->setLineSync(LineSyncState::failed(text));
        } while (false);

        if (thrown) {
            rt->setLineSync(LineSyncState::failed(shown));
            m_log.warning(lineCategory,
                          tag() + QStringLiteral("同步 webhook 失敗（第 %1 次）：").arg(attempt) + *thrown);
        }
        if (!co_await pause(m_options.timings.webhookRetryUnit * attempt))
            co_return;
        if (superseded())
            co_return;
    }

    const QString name = rt->account().name;
    const QString label = rt->lineSync().label();
    notify(QStringLiteral("「") + name + QStringLiteral("」webhook 同步失敗"), label);
    const QString kind = QStringLiteral("webhook-") + rt->accountId();
    const QString title = QStringLiteral("「") + name + QStringLiteral("」無法連上 LINE");
    const QString body = QStringLiteral("怎麼做：1. 打開Vorsk →「LINE 連線」按「重新驗證」，看憑證是否過期。2. 到 LINE "
                                        "Developers Console 確認「Use webhook」是開的。3. 再按「重新同步」。（原因：")
                         + label + QStringLiteral("）");
    co_await sendAlert(kind, title, body, AlertSwitch::WebhookFailed, rt.data(), false);
}

QCoro::Task<> AppModel::syncAllWebhooks(QUrl url)
{
    QPointer<AppModel> self(this);
    // Every configured account at once; they interleave at their waits and
    // each keeps its own retry loop.
    std::vector<QCoro::Task<>> running;
    for (AccountRuntime *rt : std::as_const(m_runtimes)) {
        if (rt->hasCredentials() && !m_deleting.contains(rt->accountId()))
            running.push_back(syncWebhook(rt, url));
    }
    for (auto &task : running) {
        co_await task;
        if (gone(self))
            co_return;
    }
    if (const std::shared_ptr<HealthChecker> health = m_health) {
        const QString trigger = QStringLiteral("同步後");
        co_await health->checkNow(trigger);
        if (!self)
            co_return;
        assign(m_lastHealth, health->lastResult(), Aspect::Health);
    } else {
        assign(m_lastHealth, std::optional<HealthResult>(), Aspect::Health);
    }
}

void AppModel::rememberPreviousWebhook(AccountRuntime &runtime, const QString &endpoint)
{
    const QString address = Text::trimmedWhitespace(endpoint);
    if (address.isEmpty())
        return;
    // Also keeps this system's own older tunnel addresses out.
    if (ForwardSettings::validate(address))
        return;
    const ForwardSettings stored = runtime.settingsStore().current().forward;
    if (stored.urls.contains(address) || stored.detectedPreviousURL == address)
        return;

    // By value: a save under way applies the change again once it is written.
    (void)applyField(runtime, [address](AppSettings &s) { s.forward.detectedPreviousURL = address; });
    m_log.info(QStringLiteral("forward"), u'[' + runtime.account().name + QStringLiteral("] 偵測到原本的 Webhook：")
                                              + address + QStringLiteral("，可在「Webhook 轉發」頁加入"));
}

} // namespace OstrelApp
