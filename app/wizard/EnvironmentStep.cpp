#include "app/wizard/EnvironmentStep.h"

#include "app/model/AppModel.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/SetupWizardView.h"
#include "app/wizard/WizardKit.h"

#include "core/platform/KeychainStore.h"
#include "core/platform/Notifier.h"
#include "core/tunnel/TunnelManager.h"
#include "core/util/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using EnvironmentProbe::KeyringState;

namespace {

// One row of the permissions card: what the desktop will ask for and when.
QWidget *permissionRow(const QString &icon, const QString &title, const QString &detail, const QString &status,
                       std::optional<bool> ok, QWidget *action, IconBadge **badgeOut = nullptr,
                       TextLabel **statusOut = nullptr)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(18, 12, 18, 12);
    line->setSpacing(12);
    auto *badge = new IconBadge(icon, ok == true ? Theme::line() : namedColor(NamedColor::Orange), 28);
    line->addWidget(badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLabel(title, 13, QFont::DemiBold));
    auto *detailLabel = new TextLabel(detail, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    detailLabel->setWordWrap(true);
    texts->addWidget(detailLabel);
    auto *statusLabel = new TextLabel(status, 11.5, QFont::Normal,
                                      ok == true ? Theme::line() : namedColor(NamedColor::SecondaryText));
    statusLabel->setWordWrap(true);
    texts->addWidget(statusLabel);
    line->addLayout(texts, 1);
    if (action)
        line->addWidget(action, 0, Qt::AlignTop);
    if (badgeOut)
        *badgeOut = badge;
    if (statusOut)
        *statusOut = statusLabel;
    return row;
}

} // namespace

SettingFix::SettingFix(const QString &name, const QString &placeholder, QWidget *parent) : QWidget(parent)
{
    setObjectName(name + QStringLiteral("Fix"));
    auto *column = new QVBoxLayout(this);
    // Under the text of the check row it belongs to (16 + 18 + 12 px in).
    column->setContentsMargins(46, 0, 16, 12);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = new QLineEdit;
    m_field->setObjectName(name + QStringLiteral("Field"));
    m_field->setPlaceholderText(placeholder);
    FieldStyle::apply(m_field, true);
    row->addWidget(m_field, 1);
    m_apply = new KitButton(QStringLiteral("套用並重新檢查"), KitButton::Style::Bordered);
    m_apply->setObjectName(name + QStringLiteral("Apply"));
    row->addWidget(m_apply);
    column->addLayout(row);
    m_error = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Red));
    m_error->setObjectName(name + QStringLiteral("Error"));
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    column->addWidget(m_error);
}

void SettingFix::showError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QString EnvironmentStep::placesLooked(const QString &configuredPath)
{
    // One short line: the configured file as it is, then the places the search
    // goes through in its order (TunnelManager::cloudflaredCandidates), the
    // folders of PATH named as one, not listed.
    QStringList places;
    if (!configuredPath.isEmpty())
        places.append(configuredPath);
    places << QStringLiteral("Vorsk 的 bin 資料夾") << QStringLiteral("PATH") << QStringLiteral("~/.local/bin")
           << QStringLiteral("/usr/bin");
    return places.join(QStringLiteral("、"));
}

EnvironmentStep::EnvironmentStep(SetupWizardView &wizard, QWidget *parent)
    : QWidget(parent)
    , m_wizard(wizard)
    , m_app(wizard.model())
{
    if (m_app.snapshotMode()) {
        // Screenshot mode draws a fixed computer and touches none of the real one.
        m_probes = demonstrationProbes();
        build();
        return;
    }
    build();
    startProbes();
}

EnvironmentStep::Probes EnvironmentStep::demonstrationProbes()
{
    Probes probes;
    probes.system = EnvironmentProbe::SystemFacts{QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                                                  QStringLiteral("AMD Ryzen 5 5600G with Radeon Graphics"), 12,
                                                  qint64(32) * 1024 * 1024 * 1024};
    probes.keyring = EnvironmentProbe::KeyringState::Unlocked;
    EnvironmentProbe::SmokeOutcome smoke;
    smoke.ok = true;
    smoke.text = QStringLiteral("您好，歡迎光臨！請問有什麼可以為您服務的嗎？");
    smoke.seconds = 1.84;
    smoke.traditionalChinese = true;
    probes.smoke = smoke;
    probes.tray = true;
    return probes;
}

EnvironmentStep::EnvironmentStep(SetupWizardView &wizard, Probes preset, QWidget *parent)
    : QWidget(parent)
    , m_wizard(wizard)
    , m_app(wizard.model())
    , m_probes(std::move(preset))
{
    build();
    refresh();
}

QString EnvironmentStep::notificationLabel(Ostrel::Notifier::Status status)
{
    switch (status) {
    case Ostrel::Notifier::Status::NotDetermined:
        return QStringLiteral("尚未詢問");
    case Ostrel::Notifier::Status::Denied:
        return QStringLiteral("已拒絕，到桌面的「設定 › 通知」打開Vorsk");
    case Ostrel::Notifier::Status::Authorized:
        return QStringLiteral("已允許");
    case Ostrel::Notifier::Status::Unavailable:
        break;
    }
    return QStringLiteral("此環境不支援");
}

void EnvironmentStep::build()
{
    setObjectName(QStringLiteral("environmentStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *checks = new Card;
    checks->setObjectName(QStringLiteral("environmentCard"));
    auto addRow = [&](CheckRow *&row, const QString &title, const char *name) {
        if (!checks->body()->isEmpty())
            checks->addRow(new CardDivider(46));
        row = new CheckRow(title);
        row->setObjectName(QString::fromLatin1(name));
        checks->addRow(row);
    };
    addRow(m_system, QStringLiteral("系統・處理器・記憶體"), "systemCheck");
    addRow(m_model, QStringLiteral("本機模型伺服器"), "modelCheck");
    // Where the check failed, the setting that mends it, right here: the
    // wizard never sends the user to a page to find it.
    m_modelFix = new SettingFix(QStringLiteral("modelServer"), QStringLiteral("http://127.0.0.1:8080/v1"));
    checks->addRow(m_modelFix);
    m_modelFix->field()->setText(m_app.global().modelServerURL);
    connect(m_modelFix->apply(), &KitButton::clicked, this, &EnvironmentStep::applyModelServer);
    connect(m_modelFix->field(), &QLineEdit::returnPressed, this, &EnvironmentStep::applyModelServer);
    addRow(m_chinese, QStringLiteral("繁體中文支援"), "chineseCheck");
    addRow(m_tool, QStringLiteral("cloudflared"), "tunnelToolCheck");
    m_toolFix = new SettingFix(QStringLiteral("cloudflaredPath"), QStringLiteral("/usr/local/bin/cloudflared"));
    checks->addRow(m_toolFix);
    m_toolFix->field()->setText(m_app.global().cloudflaredPath);
    connect(m_toolFix->apply(), &KitButton::clicked, this, &EnvironmentStep::applyCloudflaredPath);
    connect(m_toolFix->field(), &QLineEdit::returnPressed, this, &EnvironmentStep::applyCloudflaredPath);
    addRow(m_keyring, QStringLiteral("鑰匙圈（Secret Service）"), "keyringCheck");
    addRow(m_notifier, QStringLiteral("通知服務"), "notifierCheck");
    addRow(m_tray, QStringLiteral("系統匣"), "trayCheck");
    column->addWidget(checks);

    auto *permissions = new Card(Card::Header{QStringLiteral("接下來會出現的授權視窗"),
                                              QStringLiteral("桌面會為了保護你，逐一詢問。照著提示允許或解鎖就好"),
                                              QStringLiteral("hand.raised.fill"), namedColor(NamedColor::Orange)});
    permissions->setObjectName(QStringLiteral("permissionsCard"));
    m_notifyButton = new KitButton(QStringLiteral("允許通知"), KitButton::Style::Bordered);
    m_notifyButton->setObjectName(QStringLiteral("allowNotifications"));
    connect(m_notifyButton, &KitButton::clicked, this, &EnvironmentStep::requestNotifications);
    permissions->addRow(permissionRow(QStringLiteral("bell.badge.fill"), QStringLiteral("通知"),
                                      QStringLiteral("有人要找專人、預約成立、連線中斷時提醒你"), QString(), false,
                                      m_notifyButton, &m_notifyBadge, &m_notifyStatus));
    m_notifyStatus->setObjectName(QStringLiteral("notificationStatus"));
    permissions->addRow(new CardDivider(18));
    permissions->addRow(permissionRow(
        QStringLiteral("key.fill"), QStringLiteral("鑰匙圈"),
        QStringLiteral("第一次貼上 LINE 憑證時會存進桌面的鑰匙圈；鑰匙圈上鎖時，桌面會跳出解鎖視窗，請輸入你的登入密碼"),
        QStringLiteral("貼憑證時出現"), std::nullopt, nullptr));
    permissions->addRow(new CardDivider(18));
    permissions->addRow(permissionRow(
        QStringLiteral("calendar"), QStringLiteral("預約行事曆檔（選用）"),
        QStringLiteral("只有你在「預約收單」開啟「寫進行事曆」時才會建立：每個帳號一個行事曆檔（.ics），可以匯入你用的行事曆"),
        QStringLiteral("用到時才建立"), std::nullopt, nullptr));
    column->addWidget(permissions);

    column->addWidget(new Callout(
        QStringLiteral("建議：長時間當客服使用，選一台可以一直開著的電腦，接有線網路與不斷電系統，並在 BIOS／UEFI "
                       "設定裡開啟「斷電後自動開機」。"),
        QStringLiteral("lightbulb.fill"), namedColor(NamedColor::Orange)));

    // The model server's address and answer, the tunnel tool and the notification service.
    connect(&m_app, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects
            & (AppModel::Aspect::Global | AppModel::Aspect::Model | AppModel::Aspect::Tool
               | AppModel::Aspect::Notifications))
            refresh();
    });
    refresh();
}

void EnvironmentStep::startProbes()
{
    m_probes.tray = QSystemTrayIcon::isSystemTrayAvailable();
    // Each result lands only while this step is still shown.
    QCoro::connect(EnvironmentProbe::systemFacts(), this, [this](const EnvironmentProbe::SystemFacts &facts) {
        m_probes.system = facts;
        refresh();
    });
    if (Ostrel::KeychainStore::isInProcessOnly()) {
        // Nothing of this run reaches the keyring.
        m_probes.keyring = KeyringState::Unlocked;
    } else {
        QCoro::connect(EnvironmentProbe::keyringState(), this, [this](KeyringState state) {
            m_probes.keyring = state;
            refresh();
        });
    }
    QCoro::connect(EnvironmentProbe::smokeTest(m_app), this, [this](const EnvironmentProbe::SmokeOutcome &outcome) {
        m_probes.smoke = outcome;
        refresh();
    });
    refresh();
}

void EnvironmentStep::applyModelServer()
{
    const QString text = Ostrel::Text::trimmedWhitespace(m_modelFix->field()->text());
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
        m_modelFix->showError(QStringLiteral("這不是網址：請填入像 http://127.0.0.1:8080/v1 這樣的位址"));
        return;
    }
    Ostrel::GlobalSettings global = m_app.global();
    global.modelServerURL = text;
    m_app.setGlobal(global);
    m_modelFix->showError(QString());
    // The engine takes the new address once it is stored (off the GUI thread);
    // then it is checked again: the row shows the check under way. A refused
    // save keeps it as an unsaved edit, the save bar saying why.
    QCoro::connect(m_app.saveSettings(), this, [this](bool saved) {
        if (!saved)
            return;
        m_probes.smoke.reset();
        m_app.refreshModelAvailability();
        if (!m_app.snapshotMode()) {
            QCoro::connect(EnvironmentProbe::smokeTest(m_app), this,
                           [this](const EnvironmentProbe::SmokeOutcome &outcome) {
                               m_probes.smoke = outcome;
                               refresh();
                           });
        }
        refresh();
    });
}

void EnvironmentStep::applyCloudflaredPath()
{
    const QString path = Ostrel::Text::trimmedWhitespace(m_toolFix->field()->text());
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isAbsolute() || !file.isFile() || !file.isExecutable()) {
        m_toolFix->showError(QStringLiteral("找不到這個檔案，或它不能執行：請填入 cloudflared 的完整路徑"));
        return;
    }
    Ostrel::GlobalSettings global = m_app.global();
    global.cloudflaredPath = file.absoluteFilePath();
    m_app.setGlobal(global);
    // A save looks for the tool again once the path is stored.
    QCoro::connect(m_app.saveSettings(), this, [this](bool saved) {
        if (!saved)
            return;
        m_toolFix->showError(m_app.cloudflaredPath().isEmpty() ? QStringLiteral("這個檔案無法當 cloudflared 使用")
                                                                 : QString());
        refresh();
    });
}

void EnvironmentStep::requestNotifications()
{
    // The request and the read that follows belong to the model's state: the
    // status is stored whenever they return, also after this step is gone.
    [](QPointer<AppModel> model) -> QCoro::Task<> {
        (void)co_await Ostrel::Notifier::shared().requestAuthorizationAsync();
        const auto status = co_await Ostrel::Notifier::shared().status();
        if (model)
            model->setNotificationStatus(status);
    }(&m_app);
}

void EnvironmentStep::refresh()
{
    using State = CheckRow::State;
    if (m_probes.system)
        m_system->show(State::Met, EnvironmentProbe::describe(*m_probes.system));
    else
        m_system->show(State::Checking, QStringLiteral("讀取中…"));

    const QString modelHint =
        QStringLiteral("在下面填入本機模型伺服器的位址（現在是 ") + m_app.global().modelServerURL
        + QStringLiteral("），常見的有 llama.cpp server（http://127.0.0.1:8080/v1）與 Ollama（http://127.0.0.1:11434/v1），"
                         "並確認模型已載入");
    const Ostrel::ModelAvailability &availability = m_app.modelAvailability();
    const auto &smoke = m_probes.smoke;
    if (!availability.isAvailable() && !(smoke && smoke->ok)) {
        m_model->show(State::NotMet,
                      availability.reason().isEmpty() ? QStringLiteral("模型目前不可用") : availability.reason(),
                      modelHint);
    } else if (!smoke) {
        m_model->show(State::Checking, QStringLiteral("伺服器有回應，正在請模型試答一句…"));
    } else if (!smoke->ok) {
        m_model->show(State::NotMet, QStringLiteral("試答失敗：") + smoke->error, modelHint);
    } else {
        m_model->show(State::Met, QStringLiteral("可用・試答 %1 秒").arg(QString::asprintf("%.1f", smoke->seconds)));
    }

    const QString chineseHint = QStringLiteral("模型仍可能回覆，但品質需要實測");
    if (!smoke)
        m_chinese->show(State::Checking, QStringLiteral("等模型試答後確認"));
    else if (!smoke->ok)
        m_chinese->show(State::NotMet, QStringLiteral("模型沒有試答，還不能確認"), chineseHint);
    else if (smoke->traditionalChinese)
        m_chinese->show(State::Met, QStringLiteral("試答以繁體中文回覆"));
    else
        m_chinese->show(State::NotMet, QStringLiteral("試答沒有用繁體中文回覆"), chineseHint);

    if (!m_app.cloudflaredPath().isEmpty()) {
        m_tool->show(State::Met, QStringLiteral("已找到，可以建立對外連線"));
    } else {
        m_tool->show(State::NotMet, QStringLiteral("找不到，找過：") + placesLooked(m_app.global().cloudflaredPath),
                     QStringLiteral("在下面填入 cloudflared 的路徑"));
    }
    m_modelFix->setVisible(m_model->state() == State::NotMet);
    m_toolFix->setVisible(m_app.cloudflaredPath().isEmpty());

    if (!m_probes.keyring) {
        m_keyring->show(State::Checking, QStringLiteral("檢查中…"));
    } else {
        switch (*m_probes.keyring) {
        case KeyringState::Unlocked:
            m_keyring->show(State::Met, QStringLiteral("已連上，預設鑰匙圈已解鎖"));
            break;
        case KeyringState::Locked:
            m_keyring->show(State::NotMet, QStringLiteral("預設鑰匙圈目前上鎖"),
                            QStringLiteral("貼上 LINE 憑證時，桌面會請你輸入密碼解鎖鑰匙圈"));
            break;
        case KeyringState::NoDefault:
            m_keyring->show(State::NotMet, QStringLiteral("還沒有預設鑰匙圈"),
                            QStringLiteral("第一次存憑證時，桌面會請你建立鑰匙圈並設定密碼"));
            break;
        case KeyringState::Missing:
            m_keyring->show(State::NotMet, QStringLiteral("找不到 Secret Service"),
                            QStringLiteral("請安裝並啟動 gnome-keyring（或 KWallet）；Vorsk只把憑證存在鑰匙圈，不會存成檔案"));
            break;
        }
    }

    const Ostrel::Notifier::Status status = m_app.notificationStatus();
    if (status == Ostrel::Notifier::Status::Authorized)
        m_notifier->show(State::Met, QStringLiteral("桌面通知服務有回應"));
    else if (status == Ostrel::Notifier::Status::NotDetermined)
        m_notifier->show(State::Checking, QStringLiteral("檢查中…"));
    else
        m_notifier->show(State::NotMet, QStringLiteral("找不到桌面通知服務"),
                         QStringLiteral("沒有通知也能運作，只是有人要找專人、連線中斷時不會跳出提醒"));

    if (!m_probes.tray)
        m_tray->show(State::Checking, QStringLiteral("檢查中…"));
    else if (*m_probes.tray)
        m_tray->show(State::Met, QStringLiteral("狀態圖示會顯示在系統匣"));
    else
        m_tray->show(State::NotMet, QStringLiteral("這個桌面沒有系統匣"),
                     QStringLiteral("Vorsk會在啟動時直接打開主視窗；GNOME 可以加裝 AppIndicator 擴充功能"));

    const bool authorized = status == Ostrel::Notifier::Status::Authorized;
    m_notifyBadge->setColor(authorized ? Theme::line() : namedColor(NamedColor::Orange));
    m_notifyStatus->setText(notificationLabel(status));
    m_notifyStatus->setColor(authorized ? Theme::line() : namedColor(NamedColor::SecondaryText));
    m_notifyButton->setText(authorized ? QStringLiteral("已允許") : QStringLiteral("允許通知"));
    // Without a notification service there is nothing to allow: the button
    // says why it does nothing.
    const bool unavailable = status == Ostrel::Notifier::Status::Unavailable;
    m_notifyButton->setEnabled(!authorized && !unavailable);
    m_notifyButton->setToolTip(unavailable ? QStringLiteral("這個桌面沒有通知服務（org.freedesktop.Notifications），無法允許通知")
                                           : QString());
    m_notifyStatus->setText(unavailable ? notificationLabel(status) + QStringLiteral("：這個桌面沒有通知服務")
                                        : notificationLabel(status));
}

} // namespace OstrelApp
