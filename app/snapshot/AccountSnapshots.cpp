/*
 * Builds the list of extra account pictures for the snapshot renderer: an entry joins a file name
 * ending and a size with a function that makes the widget to draw. The hero card entries share one
 * path: record the demo model's state, mark synced webhooks as in use, apply the change for that
 * status, then build the card on a page background. Their last function puts the recorded state
 * back. The record is one static slot, so a hero image must be undone before the next is made, or
 * the altered state would be recorded as the original.
 */
#include "app/snapshot/AccountSnapshots.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Accounts/AccountsPage.h"
#include "app/pages/Accounts/AddAccountSheet.h"
#include "app/pages/Accounts/KeepAwakeCard.h"
#include "app/pages/Overview/HeroCard.h"
#include "app/pages/Overview/OverviewPage.h"
#include "app/snapshot/DemoShop.h"
#include "app/ui/Switch.h"
#include "app/ui/Theme.h"

#include "core/errors/ErrorText.h"
#include "core/line/LineAPIError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

// A card on the page background, with room around it as on a page.
class OnPage final : public QWidget
{
public:
    explicit OnPage(QWidget *content)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(32, 20, 32, 20);
        // Adding the content makes it a child of this widget, which then deletes it. The stretch
        // below takes spare height: a 940 by 280 image leaves 876 by 240 inside the margins, with
        // the card at the top.
        column->addWidget(content);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::page().resolve());
    }
};

AppModel::DemoServiceState serviceOf(const AppModel &model)
{
    // Returned by value, so callers edit the fields they need and send the whole state back
    // through showDemoServiceState; fields they leave alone keep their present values.
    return demoServiceOf(model);
}

// The model's service and accounts as they were before an image changed them.
struct Saved
{
    AppModel::DemoServiceState service;
    QList<LineSyncState> sync;
    QList<std::pair<bool, bool>> credentials;
    QString name;
};

Saved &saved()
{
    static Saved s;
    return s;
}

void save(const AppModel &model)
{
    Saved &s = saved();
    s.service = serviceOf(model);
    // The slot is reused, and restore matches entries by position, so entries left from an earlier
    // image would be given to the wrong accounts.
    s.sync.clear();
    s.credentials.clear();
    for (const AccountRuntime *rt : model.runtimes()) {
        s.sync << rt->lineSync();
        // Only whether a secret and a token exist is kept, not their text.
        s.credentials << std::pair(rt->hasSecret(), rt->hasToken());
    }
}

void restore(AppModel &model)
{
    const Saved &s = saved();
    const QList<AccountRuntime *> runtimes = model.runtimes();
    // Bounded by both lists: an account beyond the recorded ones is left as it is, and a recorded
    // entry without an account is skipped.
    for (int i = 0; i < runtimes.size() && i < s.sync.size(); ++i) {
        const auto [secret, token] = s.credentials[i];
        // A recorded flag becomes fixed demo text when true and an empty string when false, so
        // (true, false) gives a secret and no token.
        runtimes[i]->applyCredentialFlags(secret ? QStringLiteral("demo-channel-secret") : QString(),
                                          token ? QStringLiteral("demo-channel-token") : QString());
        runtimes[i]->setLineSync(s.sync[i]);
    }
    model.showDemoServiceState(s.service);
}

// Every account's webhook in use at LINE, the service running and healthy.
void allWell(AppModel &model)
{
    for (AccountRuntime *rt : model.runtimes()) {
        // Accounts in another sync state keep it; a synced one keeps its url and only has its
        // second argument set to true.
        if (rt->lineSync().is(LineSyncState::Kind::Synced))
            rt->setLineSync(LineSyncState::synced(rt->lineSync().url(), true));
    }
}

SnapshotImage hero(const QString &status, std::function<void(AppModel &)> change)
{
    // The status goes into the file name, so "stopped" gives "-hero-stopped.png". The change is
    // captured by copy because it runs after this function has returned.
    return {QStringLiteral("-hero-") + status + QStringLiteral(".png"), QSize(940, 280),
            [change](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                // Must come before allWell and the change, as both alter what is recorded here.
                save(model);
                allWell(model);
                change(model);
                return std::make_unique<OnPage>(new HeroCard(model));
            },
            [](AppModel &model) { restore(model); }};
}

} // namespace

QList<SnapshotImage> accountExtras()
{
    QList<SnapshotImage> images{
        {QStringLiteral("-overview-full.png"), QSize(1000, 1420),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<OverviewPage>(model);
         }},
        hero(QStringLiteral("not-configured"),
             [](AppModel &model) {
                 AppModel::DemoServiceState service = serviceOf(model);
                 service.serviceRunning = service.serverRunning = false;
                 service.tunnel = TunnelState::stopped();
                 model.showDemoServiceState(service);
                 for (AccountRuntime *rt : model.runtimes()) {
                     // Empty strings stand for absent credentials, as in restore. The stopped
                     // image leaves the credentials alone and sets the accounts idle instead.
                     rt->applyCredentialFlags(QString(), QString());
                     rt->setLineSync(LineSyncState::notConfigured());
                 }
             }),
        hero(QStringLiteral("stopped"),
             [](AppModel &model) {
                 AppModel::DemoServiceState service = serviceOf(model);
                 service.serviceRunning = service.serverRunning = false;
                 service.tunnel = TunnelState::stopped();
                 model.showDemoServiceState(service);
                 for (AccountRuntime *rt : model.runtimes())
                     rt->setLineSync(LineSyncState::idle());
             }),
        hero(QStringLiteral("starting"),
             [](AppModel &model) {
                 AppModel::DemoServiceState service = serviceOf(model);
                 // Only the tunnel differs here; the service and server flags stay as the model
                 // has them.
                 service.tunnel = TunnelState::restarting(QStringLiteral("使用者手動重啟"));
                 model.showDemoServiceState(service);
             }),
        hero(QStringLiteral("syncing"), [](AppModel &model) { model.current().setLineSync(LineSyncState::syncing()); }),
        hero(QStringLiteral("running"), [](AppModel &) {}),
        hero(QStringLiteral("degraded"),
             [](AppModel &model) {
                 AppModel::DemoServiceState service = serviceOf(model);
                 service.modelAvailability = ModelAvailability::unavailable(
                     QStringLiteral("無法連線到本機模型伺服器，請確認伺服器已啟動、位址正確"));
                 service.lastHealth = HealthResult{QDateTime::currentDateTimeUtc(), false, QStringLiteral("HTTP 502")};
                 model.showDemoServiceState(service);
             }),
        hero(QStringLiteral("error"),
             [](AppModel &model) {
                 AppModel::DemoServiceState service = serviceOf(model);
                 service.tunnel = TunnelState::failed(
                     QStringLiteral("cloudflared 連續三次無法取得公開網址，請檢查網路連線或防火牆是否擋住了對外連線"));
                 model.showDemoServiceState(service);
             }),
        {QStringLiteral("-add-account-failed.png"), QSize(AddAccountSheet::sheetWidth, AddAccountSheet::sheetHeight),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // A refused token: the model's text, word for word, over the form as typed.
             auto sheet = std::make_unique<AddAccountSheet>(model);
             // Qt::Widget clears the window type, so the sheet is handled as a plain widget and
             // not as a separate dialog window.
             sheet->setWindowFlags(Qt::Widget);
             sheet->nameField()->setText(QStringLiteral("山嵐咖啡 台中勤美店"));
             sheet->secretField()->setText(QStringLiteral("0123456789abcdef0123456789abcdef"));
             sheet->tokenField()->setText(QStringLiteral("not-a-valid-token"));
             sheet->copyFromPicker()->setCurrentIndex(1);
             // What LINE answers for a mistyped token, as the sheet shows it.
             sheet->showError(QStringLiteral("驗證失敗：") + Ostrel::ErrorText::line(Ostrel::LineAPIError{401, QStringLiteral("Authentication failed. Confirm that the access token in the authorization header is valid."), QString()}));
             return sheet;
         }},
    };
    return images;
}

} // namespace OstrelApp::SnapshotRenderer
