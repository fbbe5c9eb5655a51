// The application's side of an account's webhook forwarder: its failure
// threshold, its status reports, its failure and recovery alerts, and the
// operator's test of one forwarding URL.

#include "app/model/AppModel.h"

#include "core/util/LowDelayNetwork.h"
#include "core/util/Text.h"

#include <QCoro/QCoroFuture>

#include <QLocale>
#include <QNetworkAccessManager>
#include <QUuid>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString alertCategory = QStringLiteral("alert");

} // namespace

QCoro::Task<> AppModel::setUpForwarder(AccountRuntime *runtime)
{
    if (!runtime || runtime->forwardHandlersReady())
        co_return;
    runtime->setForwardHandlersReady();
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    const std::shared_ptr<SettingsStore> settings = runtime->sharedSettingsStore();
    runtime->forwarder().setHandlers(
        // Read at every result, so a saved change applies without reinstalling.
        [settings] { return settings->current().forward.alertAfterFailures; },
        [rt](const WebhookForwarder::Statuses &statuses) {
            QMetaObject::invokeMethod(
                rt, [rt, statuses] {
                    if (rt)
                        rt->setForwardStatuses(statuses);
                },
                Qt::QueuedConnection);
        },
        [self, rt](const WebhookForwarder::Event &event) {
            QMetaObject::invokeMethod(
                rt, [self, rt, event] {
                    if (self && rt)
                        self->sendForwardAlert(rt, event);
                },
                Qt::QueuedConnection);
        });
}

QCoro::Task<> AppModel::sendForwardAlert(AccountRuntime *runtime, WebhookForwarder::Event event)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime);
    if (!rt)
        co_return;
    const bool alertEnabled = rt->settingsStore().current().forward.alertEnabled;
    QString title;
    QString body;
    if (event.kind == WebhookForwarder::Event::Kind::Recovered) {
        title = QStringLiteral("Webhook 轉發已恢復");
        body = QStringLiteral("轉發到 ") + event.url + QStringLiteral(" 已恢復正常，不用做任何事。");
    } else {
        title = QStringLiteral("Webhook 轉發失敗");
        body = QStringLiteral("轉發到 ") + event.url + QStringLiteral(" 已連續失敗 ") + QString::number(event.count)
               + QStringLiteral(" 次（") + event.error
               + QStringLiteral("），原本的服務可能收不到顧客訊息。\n怎麼做：確認對方服務正常、網址沒有變更，再到Vorsk「Webhook "
                                "轉發」頁按「測試」。");
    }
    const QString name = rt->account().name;
    const bool several = m_runtimes.size() >= 2;
    notify((several ? QStringLiteral("【") + name + QStringLiteral("】") : QString()) + title, body);

    if (!alertEnabled || !rt->hasCredentials())
        co_return;
    const QString text = stampedText((several ? name + QStringLiteral("・") : QString()) + title, body);
    const QString failureLabel = QStringLiteral("轉發通知推播失敗：");
    const int pushed = co_await pushToOwners(rt.data(), text, failureLabel);
    if (!self)
        co_return;
    if (pushed > 0)
        m_log.info(alertCategory, QStringLiteral("已推播「%1」給 %2 位").arg(title).arg(pushed));
}

QCoro::Task<ForwardAttemptResult> AppModel::testForward(QString url, AccountRuntime *account)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(account ? account : currentOrNull());
    const auto failed = [](const QString &message) {
        ForwardAttemptResult result;
        result.message = message;
        return result;
    };
    if (!rt)
        co_return failed(QStringLiteral("沒有帳號，無法測試轉發"));
    if (const auto problem = ForwardSettings::validate(url))
        co_return failed(*problem);
    const QUrl target(Text::trimmedWhitespace(url), QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty() || target.host().isEmpty())
        co_return failed(QStringLiteral("網址格式不正確"));
    // Awaited: the window stays live while the keyring answers.
    const QFuture<std::optional<QString>> reading = rt->keychain().getAsync(KeychainStore::Key::ChannelSecret);
    const std::optional<QString> stored = co_await reading;
    if (!self || !rt)
        co_return failed(QStringLiteral("帳號已移除，測試轉發已取消"));
    const QString secret = stored.value_or(QString());
    if (secret.isEmpty())
        co_return failed(QStringLiteral("尚未設定 Channel Secret，無法簽章"));
    const QString destination = rt->botInfo() ? rt->botInfo()->userId : QString();
    const QString name = rt->account().name;

    if (!m_testSession)
        m_testSession = std::make_unique<LowDelayNetwork>();
    const ForwardAttemptResult result = co_await WebhookForwarder::test(target, secret, destination, m_testSession.get());
    if (!self)
        co_return result;
    m_log.info(QStringLiteral("forward"), u'[' + name + QStringLiteral("] 測試轉發 ") + target.toString(QUrl::FullyEncoded)
                                              + QStringLiteral("：") + (result.ok ? QStringLiteral("成功") : QStringLiteral("失敗"))
                                              + u' ' + result.message + u' ' + QString::number(result.latencyMs)
                                              + QStringLiteral("ms"));
    co_return result;
}

void AppModel::dismissDetectedWebhook(AccountRuntime &runtime)
{
    (void)applyField(runtime, [](AppSettings &s) { s.forward.detectedPreviousURL.clear(); });
}

} // namespace OstrelApp
