#include "app/pages/System/SystemPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Accounts/KeepAwakeCard.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/SettingsEdit.h"
#include "app/pages/System/BackupCard.h"
#include "app/pages/System/ResetCard.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/InfoRow.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Stepper.h"
#include "app/ui/SupportCard.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/EnvironmentProbe.h"
#include "core/foundation/AppPaths.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>

namespace OstrelApp {

using Ostrel::AppSettings;
using Ostrel::GlobalSettings;

namespace {

QWidget *buttonRow(std::initializer_list<QWidget *> widgets, int spacing = 10)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// One field of the global working copy, the save bar following.
template<class Change>
void editGlobal(AppModel &model, Change &&change)
{
    GlobalSettings global = model.global();
    change(global);
    model.setGlobal(global);
}

QString keyringText(EnvironmentProbe::KeyringState state)
{
    switch (state) {
    case EnvironmentProbe::KeyringState::Unlocked:
        return SystemPage::tr("已連上，預設鑰匙圈已解鎖");
    case EnvironmentProbe::KeyringState::Locked:
        return SystemPage::tr("預設鑰匙圈目前上鎖，存取憑證時桌面會請你解鎖");
    case EnvironmentProbe::KeyringState::NoDefault:
        return SystemPage::tr("還沒有預設鑰匙圈，第一次存憑證時會請你建立");
    case EnvironmentProbe::KeyringState::Missing:
        break;
    }
    return SystemPage::tr("找不到鑰匙圈服務，LINE 憑證無法保存");
}

DynamicColor keyringColor(EnvironmentProbe::KeyringState state)
{
    switch (state) {
    case EnvironmentProbe::KeyringState::Unlocked:
        return Theme::line();
    case EnvironmentProbe::KeyringState::Locked:
    case EnvironmentProbe::KeyringState::NoDefault:
        return namedColor(NamedColor::Orange);
    case EnvironmentProbe::KeyringState::Missing:
        break;
    }
    return namedColor(NamedColor::Red);
}

} // namespace

QString SystemPage::retentionHelpText(int days)
{
    if (days <= 0)
        return tr("0 天表示不保存：服務啟動時與每天清理時，會刪除這個帳號已存的所有對話紀錄");
    return tr("超過天數的對話紀錄在服務啟動時與每天清理時刪除；0 天表示不保存");
}

SystemPage::SystemPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::System), true, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-system"));
    addContent(makePowerCard());
    m_keepAwakeCard = new KeepAwakeCard(model);
    addContent(m_keepAwakeCard);
    addContent(makeModelCard());
    addContent(makeTunnelCard());
    addContent(makeAdvancedCard());
    m_backup = new BackupCard(model);
    addContent(m_backup);
    addContent(makeDesktopCard());
    addContent(makeDataCard());
    m_reset = new ResetCard(model);
    addContent(m_reset);
    m_support = new SupportCard;
    addContent(m_support);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects
            & (AppModel::Aspect::Accounts | AppModel::Aspect::Global | AppModel::Aspect::Service
               | AppModel::Aspect::Tunnel | AppModel::Aspect::Model | AppModel::Aspect::LoginItem
               | AppModel::Aspect::Tool | AppModel::Aspect::KeepAwake | AppModel::Aspect::Notifications))
            refresh();
    });
    // Of the accounts' data only the current account's retention.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            refresh();
    });
    refresh();
    readKeyring();
}

SystemPage::~SystemPage()
{
    for (QLineEdit *input : std::as_const(m_numbers))
        disconnect(input, nullptr, this, nullptr);
    disconnect(m_modelServer, nullptr, this, nullptr);
    disconnect(m_cloudflared, nullptr, this, nullptr);
}

QWidget *SystemPage::makePowerCard()
{
    auto *card = new Card(Card::Header{tr("常駐與電源"), tr("讓這台電腦長時間穩定接收訊息"), QStringLiteral("power"),
                                       Theme::line()});
    card->setObjectName(QStringLiteral("powerCard"));
    m_loginItem = new Switch;
    m_loginItem->setObjectName(QStringLiteral("loginItemSwitch"));
    m_loginItem->setAccessibleName(tr("登入時自動啟動"));
    auto *login = new FormRow(tr("登入時自動啟動"), QString(), FormRow::Alignment::Center, m_loginItem);
    m_loginHelp = login->help();
    m_loginHelp->setObjectName(QStringLiteral("loginItemStatus"));
    card->addRow(login);
    card->addRow(new CardDivider(18));
    m_keepAwakePill = new StatusPill(QString(), namedColor(NamedColor::Gray), true);
    m_keepAwakePill->setObjectName(QStringLiteral("keepAwakePill"));
    auto *pillBox = new QWidget;
    auto *pillRow = new QHBoxLayout(pillBox);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->addWidget(m_keepAwakePill);
    pillRow->addStretch(1);
    card->addRow(new FormRow(tr("保持喚醒"), tr("詳細設定在下方「保持喚醒」"), FormRow::Alignment::Center, pillBox));
    card->addRow(new CardDivider(18));
    m_wizard = new KitButton(tr("開啟設定精靈"));
    m_wizard->setObjectName(QStringLiteral("openSetupWizard"));
    auto *wizardBox = new QWidget;
    auto *wizardRow = new QHBoxLayout(wizardBox);
    wizardRow->setContentsMargins(0, 0, 0, 0);
    wizardRow->addWidget(m_wizard);
    wizardRow->addStretch(1);
    card->addRow(new FormRow(tr("首次設定精靈"), tr("重新走一次設定流程"), FormRow::Alignment::Center, wizardBox));

    // The switch shows the real state again after every change, failed or not.
    connect(m_loginItem, &Switch::clicked, this, [this](bool on) {
        m_model.setLoginItem(on);
        refresh();
    });
    connect(m_wizard, &KitButton::clicked, this, [this] { m_model.setShowSetupWizard(true); });
    return card;
}

QWidget *SystemPage::makeModelCard()
{
    auto *card = new Card(Card::Header{tr("本機模型"), tr("回覆由這台電腦上的模型伺服器產生"), QStringLiteral("apple.intelligence"),
                                       namedColor(NamedColor::Purple)});
    card->setObjectName(QStringLiteral("modelCard"));

    auto *addressBox = new QWidget;
    addressBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *addressColumn = new QVBoxLayout(addressBox);
    addressColumn->setContentsMargins(0, 0, 0, 0);
    addressColumn->setSpacing(4);
    m_modelServer = new QLineEdit;
    m_modelServer->setObjectName(QStringLiteral("modelServerField"));
    m_modelServer->setAccessibleName(tr("模型伺服器"));
    m_modelServer->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080/v1"));
    FieldStyle::apply(m_modelServer, true);
    addressColumn->addWidget(m_modelServer);
    m_modelServerRule = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Red));
    m_modelServerRule->setObjectName(QStringLiteral("modelServerRule"));
    m_modelServerRule->setWordWrap(true);
    addressColumn->addWidget(m_modelServerRule);
    auto *examples = new TextLabel(tr("OpenAI 相容的本機伺服器位址，常見的有 llama.cpp server（http://127.0.0.1:8080/v1）"
                                      "與 Ollama（http://127.0.0.1:11434/v1）。儲存後立即套用。"),
                                   11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    examples->setObjectName(QStringLiteral("modelServerExamples"));
    examples->setWordWrap(true);
    examples->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressColumn->addWidget(examples);
    card->addRow(new FormRow(tr("模型伺服器"), tr("要在這台電腦上先啟動，並載入會說繁體中文的模型"), FormRow::Alignment::Top,
                             addressBox));
    card->addRow(new CardDivider(18));

    m_modelPill = new StatusPill(QString(), namedColor(NamedColor::Red), true);
    m_modelPill->setObjectName(QStringLiteral("modelPill"));
    card->addRow(new InfoRow(tr("可用性"), QStringLiteral("cpu"), m_modelPill));
    card->addRow(new CardDivider(18));
    m_chinesePill = new StatusPill(QString(), namedColor(NamedColor::Orange), true);
    m_chinesePill->setObjectName(QStringLiteral("chinesePill"));
    card->addRow(new InfoRow(tr("支援繁體中文"), QStringLiteral("character.bubble"), m_chinesePill));
    card->addRow(new CardDivider(18));

    m_smoke = new KitButton(tr("測試一次推論"));
    m_smoke->setObjectName(QStringLiteral("smokeTest"));
    m_smoke->setMinimumWidth(m_smoke->sizeHint().width());
    m_smokeSpinner = new Spinner(14, m_smoke);
    m_smokeSpinner->setObjectName(QStringLiteral("smokeSpinner"));
    m_smokeResult = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_smokeResult->setObjectName(QStringLiteral("smokeResult"));
    m_smokeResult->setWordWrap(true);
    m_smokeResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_smokeResult->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(m_smokeResult->font()).lineSpacing())) + 1);
    auto *testRow = new QWidget;
    auto *testLayout = new QHBoxLayout(testRow);
    testLayout->setContentsMargins(18, 12, 18, 12);
    testLayout->setSpacing(10);
    testLayout->addWidget(m_smoke, 0, Qt::AlignVCenter);
    testLayout->addWidget(m_smokeResult, 1, Qt::AlignVCenter);
    card->addRow(testRow);

    connect(m_modelServer, &QLineEdit::textEdited, this, &SystemPage::modelServerEdited);
    connect(m_smoke, &KitButton::clicked, this, &SystemPage::runSmokeTest);
    return card;
}

QWidget *SystemPage::makeTunnelCard()
{
    auto *card = new Card(Card::Header{QStringLiteral("Cloudflare Tunnel"), std::nullopt, QStringLiteral("network"),
                                       namedColor(NamedColor::Orange)});
    card->setObjectName(QStringLiteral("tunnelCard"));
    m_tunnelState = new TextLabel(QString(), 13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_tunnelState->setObjectName(QStringLiteral("tunnelState"));
    m_tunnelState->setWordWrap(true);
    m_tunnelState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    card->addRow(new InfoRow(tr("狀態"), QStringLiteral("dot.radiowaves.left.and.right"), m_tunnelState));
    card->addRow(new CardDivider(18));
    m_tool = new ElidedLabel(QString(), 11.5);
    m_tool->setObjectName(QStringLiteral("cloudflaredLine"));
    m_tool->setFont(KitFont::monospaced(11.5));
    m_tool->setElideMode(Qt::ElideLeft);
    m_tool->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    card->addRow(new InfoRow(QStringLiteral("cloudflared"), QStringLiteral("shippingbox"), m_tool));
    card->addRow(new CardDivider(18));
    m_restartTunnel = new KitButton(tr("重啟 Tunnel"));
    m_restartTunnel->setObjectName(QStringLiteral("restartTunnel"));
    m_healthCheck = new KitButton(tr("立即健康檢查"));
    m_healthCheck->setObjectName(QStringLiteral("healthCheckNow"));
    card->addRow(buttonRow({m_restartTunnel, m_healthCheck}));

    AppModel *model = &m_model;
    connect(m_restartTunnel, &KitButton::clicked, this, [model] { model->restartTunnel(tr("使用者手動重啟")); });
    connect(m_healthCheck, &KitButton::clicked, this, [model] { model->checkHealthNow(tr("手動")); });
    return card;
}

QWidget *SystemPage::numberField(Field field, int width, bool seconds)
{
    auto *box = new QWidget;
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *input = new QLineEdit;
    FieldStyle::apply(input, true);
    input->setFixedWidth(width);
    row->addWidget(input, 0, Qt::AlignVCenter);
    if (seconds)
        row->addWidget(new TextLabel(tr("秒"), 13, QFont::Normal, namedColor(NamedColor::SecondaryText)), 0,
                       Qt::AlignVCenter);
    auto *rule = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Red));
    rule->setWordWrap(true);
    row->addSpacing(6);
    row->addWidget(rule, 1, Qt::AlignVCenter);
    m_numbers.insert(field, input);
    m_rules.insert(field, rule);
    connect(input, &QLineEdit::textEdited, this, [this, field] { numberEdited(field); });
    // Leaving a valid field shows the value as it is kept (the locale's form).
    connect(input, &QLineEdit::editingFinished, this, [this, field] {
        if (m_rules.value(field)->text().isEmpty())
            SettingsEdit::show(m_numbers.value(field), SystemNumbers::format(field, SystemNumbers::valueOf(field, m_model.global())));
    });
    return box;
}

QWidget *SystemPage::makeAdvancedCard()
{
    auto *card = new Card(Card::Header{tr("進階參數"), tr("port 變更需重新啟動服務才會生效"), QStringLiteral("slider.horizontal.3"),
                                       namedColor(NamedColor::Gray)});
    card->setObjectName(QStringLiteral("advancedCard"));
    struct Row
    {
        Field field;
        QString label;
        std::optional<QString> help;
        const char *name;
        bool seconds;
    };
    const Row rows[] = {
        {Field::Port, tr("本機 HTTP port"), std::nullopt, "portField", false},
        {Field::MetricsPort, QStringLiteral("Metrics port"), std::nullopt, "metricsPortField", false},
        {Field::ReplyDeadline, tr("Reply 安全門檻"), tr("處理超過這個秒數改用 Push"), "replyDeadlineField", true},
        {Field::InferenceTimeout, tr("推論逾時"), tr("單次模型推論的上限"), "inferenceTimeoutField", true},
        {Field::HealthInterval, tr("健康檢查間隔"), std::nullopt, "healthIntervalField", true},
    };
    for (const Row &row : rows) {
        QWidget *control = numberField(row.field, row.seconds ? 80 : 120, row.seconds);
        m_numbers.value(row.field)->setObjectName(QString::fromLatin1(row.name));
        m_numbers.value(row.field)->setAccessibleName(row.label);
        m_rules.value(row.field)->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Rule"));
        card->addRow(new FormRow(row.label, row.help, FormRow::Alignment::Center, control));
        card->addRow(new CardDivider(18));
    }
    m_cloudflared = new QLineEdit;
    m_cloudflared->setObjectName(QStringLiteral("cloudflaredPathField"));
    m_cloudflared->setAccessibleName(tr("cloudflared 路徑"));
    m_cloudflared->setPlaceholderText(tr("自動"));
    FieldStyle::apply(m_cloudflared, true);
    card->addRow(new FormRow(tr("cloudflared 路徑"), tr("留空會依序到 PATH、~/.local/bin 與 /usr/bin 尋找"),
                             FormRow::Alignment::Top, m_cloudflared));
    connect(m_cloudflared, &QLineEdit::textEdited, this, [this](const QString &text) {
        editGlobal(m_model, [&](GlobalSettings &g) { g.cloudflaredPath = text.trimmed(); });
    });
    return card;
}

QWidget *SystemPage::makeDesktopCard()
{
    auto *card = new Card(Card::Header{tr("桌面服務"), tr("這台電腦提供給Vorsk的功能"), QStringLiteral("desktopcomputer"),
                                       namedColor(NamedColor::Teal)});
    card->setObjectName(QStringLiteral("desktopCard"));
    m_keyringPill = new StatusPill(tr("檢查中…"), namedColor(NamedColor::Gray), true);
    m_keyringPill->setObjectName(QStringLiteral("keyringPill"));
    card->addRow(new InfoRow(tr("鑰匙圈"), QStringLiteral("key.fill"), m_keyringPill));
    card->addRow(new CardDivider(18));
    m_notificationsPill = new StatusPill(QString(), namedColor(NamedColor::Gray), true);
    m_notificationsPill->setObjectName(QStringLiteral("notificationsPill"));
    card->addRow(new InfoRow(tr("桌面通知"), QStringLiteral("bell.badge.fill"), m_notificationsPill));
    card->addRow(new CardDivider(18));
    m_logFolder = new ElidedLabel(Ostrel::AppPaths::logsDirectory(), 11.5, QFont::Normal,
                                  namedColor(NamedColor::SecondaryText));
    m_logFolder->setObjectName(QStringLiteral("logFolderLine"));
    m_logFolder->setFont(KitFont::monospaced(11.5));
    m_logFolder->setElideMode(Qt::ElideLeft);
    m_logFolder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_logFolder->setToolTip(m_logFolder->text());
    card->addRow(new InfoRow(tr("日誌資料夾"), QStringLiteral("doc.text"), m_logFolder));
    card->addRow(new CardDivider(18));
    m_openLogs = new KitButton(tr("打開日誌資料夾"));
    m_openLogs->setObjectName(QStringLiteral("openLogFolder"));
    m_openLogs->setSymbol(QStringLiteral("folder"));
    card->addRow(buttonRow({m_openLogs}));
    connect(m_openLogs, &KitButton::clicked, this, [this] { DesktopActions::open(m_logFolder->text()); });
    return card;
}

QWidget *SystemPage::makeDataCard()
{
    auto *card = new Card(Card::Header{tr("資料與隱私"), tr("所有資料只存在這台電腦"), QStringLiteral("lock.shield.fill"),
                                       namedColor(NamedColor::Blue)});
    card->setObjectName(QStringLiteral("dataCard"));
    m_retention = new Stepper(0, 365, 1);
    m_retention->setObjectName(QStringLiteral("retentionStepper"));
    m_retention->setAccessibleName(tr("對話紀錄保存天數"));
    m_retention->setFormatter([](double v) -> QString { return QString::number(int(std::lround(v))) + QStringLiteral(" 天"); });
    m_retention->valueLabel()->setFixedWidth(60);
    m_retention->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *retention = new FormRow(tr("對話紀錄保存"), retentionHelpText(30), FormRow::Alignment::Center, m_retention);
    m_retentionHelp = retention->help();
    m_retentionHelp->setObjectName(QStringLiteral("retentionHelp"));
    card->addRow(retention);
    card->addRow(new CardDivider(18));
    m_openFolder = new KitButton(tr("打開資料夾"));
    m_openFolder->setObjectName(QStringLiteral("openDataFolder"));
    m_openFolder->setSymbol(QStringLiteral("folder"));
    m_clear = new KitButton(tr("清除所有對話紀錄"));
    m_clear->setObjectName(QStringLiteral("clearConversations"));
    m_clear->setLabelColor(namedColor(NamedColor::Red));
    card->addRow(buttonRow({m_openFolder, m_clear}));
    m_clearResult = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Red));
    m_clearResult->setObjectName(QStringLiteral("clearConversationsResult"));
    m_clearResult->setWordWrap(true);
    m_clearResult->hide();
    card->addRow(m_clearResult);

    connect(m_retention, &Stepper::valueChanged, this, [this](double v) {
        const int days = int(std::lround(v));
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.conversationRetentionDays = days; });
    });
    connect(m_openFolder, &KitButton::clicked, this, [] { DesktopActions::open(Ostrel::AppPaths::supportDirectory()); });
    connect(m_clear, &KitButton::clicked, this, [this] {
        if (!m_model.currentOrNull())
            return;
        // The account whose conversations the question is about, even if the
        // selection moved while it was shown.
        const QString accountId = m_model.currentId();
        const ConfirmDialog::Request request{tr("清除所有對話紀錄？"), tr("這個動作無法復原。"), tr("清除"), true};
        ConfirmDialog::ask(this, request, [this, accountId] {
            if (!m_model.currentOrNull() || m_model.current().accountId() != accountId)
                return;
            m_clear->setEnabled(false);
            m_clearResult->hide();
            QCoro::connect(m_model.clearConversations(accountId), this, [this](std::optional<QString> failed) {
                m_clear->setEnabled(m_model.currentOrNull() != nullptr);
                m_clearResult->setText(failed.value_or(QString()));
                m_clearResult->setVisible(failed.has_value());
            });
        });
    });
    return card;
}

void SystemPage::numberEdited(Field field)
{
    applyNumber(field);
    // The other port may now keep (or break) the rule that the two differ.
    if (field == Field::Port && !m_rules.value(Field::MetricsPort)->text().isEmpty())
        applyNumber(Field::MetricsPort);
    else if (field == Field::MetricsPort && !m_rules.value(Field::Port)->text().isEmpty())
        applyNumber(Field::Port);
}

void SystemPage::applyNumber(Field field)
{
    const SystemNumbers::Checked checked = SystemNumbers::check(field, m_numbers.value(field)->text(), m_model.global());
    m_rules.value(field)->setText(checked.rule);
    const double value = checked.value ? *checked.value : SystemNumbers::valueOf(field, m_model.savedGlobal());
    // A broken rule puts the saved value back into the working copy, so neither
    // the save bar nor a save writes what the field shows.
    editGlobal(m_model, [&](GlobalSettings &g) { SystemNumbers::assign(field, value, g); });
}

void SystemPage::modelServerEdited()
{
    const QString text = m_modelServer->text().trimmed();
    const std::optional<QString> rule = SystemNumbers::modelServerRule(text);
    m_modelServerRule->setText(rule.value_or(QString()));
    m_modelServerRule->setVisible(rule.has_value());
    const QString value = rule ? m_model.savedGlobal().modelServerURL : text;
    editGlobal(m_model, [&](GlobalSettings &g) { g.modelServerURL = value; });
}

void SystemPage::runSmokeTest()
{
    if (m_testing || !m_model.modelAvailability().isAvailable())
        return;
    m_testing = true;
    refresh();
    QCoro::connect(m_model.runModelSmokeTest(), this, [this](const QString &result) {
        m_smokeResult->setText(result);
        m_smokeResult->setToolTip(result);
        m_testing = false;
        refresh();
    });
}

void SystemPage::readKeyring()
{
    if (m_model.snapshotMode()) {
        // Screenshot mode shows a desktop whose keyring is open and touches none.
        m_keyringPill->setText(keyringText(EnvironmentProbe::KeyringState::Unlocked));
        m_keyringPill->setColor(keyringColor(EnvironmentProbe::KeyringState::Unlocked));
        return;
    }
    QCoro::connect(EnvironmentProbe::keyringState(), this, [this](EnvironmentProbe::KeyringState state) {
        m_keyringPill->setText(keyringText(state));
        m_keyringPill->setColor(keyringColor(state));
    });
}

void SystemPage::refreshNumbers()
{
    const GlobalSettings &global = m_model.global();
    for (auto it = m_numbers.cbegin(); it != m_numbers.cend(); ++it) {
        const Field field = it.key();
        QLineEdit *input = it.value();
        TextLabel *rule = m_rules.value(field);
        const double value = SystemNumbers::valueOf(field, global);
        if (!rule->text().isEmpty()) {
            // What was typed stays with its rule while the working copy holds
            // the saved value; anything else (a revert to another value, another
            // page's edit) replaces it.
            if (value == SystemNumbers::valueOf(field, m_model.savedGlobal()))
                continue;
            rule->clear();
        }
        const SystemNumbers::Checked shown = SystemNumbers::check(field, input->text(), global);
        if (shown.value && *shown.value == value)
            continue;
        // The working copy moved (a revert, another page): the field follows.
        SettingsEdit::show(input, SystemNumbers::format(field, value));
    }
    if (m_modelServerRule->text().isEmpty() || global.modelServerURL != m_model.savedGlobal().modelServerURL) {
        m_modelServerRule->clear();
        m_modelServerRule->setVisible(false);
        if (m_modelServer->text().trimmed() != global.modelServerURL)
            SettingsEdit::show(m_modelServer, global.modelServerURL);
    }
    if (m_cloudflared->text().trimmed() != global.cloudflaredPath)
        SettingsEdit::show(m_cloudflared, global.cloudflaredPath);
}

void SystemPage::refresh()
{
    m_loginItem->setChecked(m_model.loginItemEnabled());
    m_loginHelp->setText(m_model.loginItemStatus());
    m_loginHelp->setVisible(!m_model.loginItemStatus().isEmpty());
    m_keepAwakePill->setText(m_model.keepAwakeActive() ? m_model.keepAwakeLabel() : tr("關閉"));
    m_keepAwakePill->setColor(m_model.keepAwakeActive() ? Theme::line() : namedColor(NamedColor::Gray));

    const Ostrel::ModelAvailability &availability = m_model.modelAvailability();
    if (availability.isAvailable()) {
        m_modelPill->setText(tr("可用"));
        m_modelPill->setColor(Theme::line());
    } else {
        m_modelPill->setText(availability.reason().isEmpty() ? tr("模型目前不可用") : availability.reason());
        m_modelPill->setColor(namedColor(NamedColor::Red));
    }
    m_modelPill->setToolTip(m_modelPill->text());
    const bool chinese = m_model.supportsTraditionalChinese();
    m_chinesePill->setText(chinese ? tr("支援") : tr("不支援"));
    m_chinesePill->setColor(chinese ? Theme::line() : namedColor(NamedColor::Orange));
    m_smoke->setEnabled(!m_testing && availability.isAvailable());
    m_smoke->setText(m_testing ? QString() : tr("測試一次推論"));
    m_smokeSpinner->setVisible(m_testing);
    m_smokeSpinner->move((m_smoke->width() - m_smokeSpinner->width()) / 2,
                         (m_smoke->sizeHint().height() - m_smokeSpinner->height()) / 2);

    m_tunnelState->setText(m_model.tunnelState().label());
    const QString &tool = m_model.cloudflaredPath();
    m_tool->setText(tool.isEmpty() ? tr("找不到") : tool);
    m_tool->setToolTip(tool);
    m_tool->setColor(tool.isEmpty() ? namedColor(NamedColor::Red) : namedColor(NamedColor::SecondaryText));
    m_restartTunnel->setEnabled(m_model.isServiceRunning());
    m_healthCheck->setEnabled(m_model.isServiceRunning() && m_model.tunnelState().isRunning());

    refreshNumbers();

    using Status = Ostrel::Notifier::Status;
    switch (m_model.notificationStatus()) {
    case Status::Authorized:
        m_notificationsPill->setText(tr("可以顯示通知"));
        m_notificationsPill->setColor(Theme::line());
        break;
    case Status::Denied:
        m_notificationsPill->setText(tr("桌面不允許通知"));
        m_notificationsPill->setColor(namedColor(NamedColor::Orange));
        break;
    case Status::Unavailable:
        m_notificationsPill->setText(tr("這個桌面沒有通知服務"));
        m_notificationsPill->setColor(namedColor(NamedColor::Red));
        break;
    case Status::NotDetermined:
        m_notificationsPill->setText(tr("尚未確認"));
        m_notificationsPill->setColor(namedColor(NamedColor::Gray));
        break;
    }

    const bool hasAccount = m_model.currentOrNull() != nullptr;
    m_retention->setEnabled(hasAccount);
    m_clear->setEnabled(hasAccount);
    if (hasAccount) {
        const int days = m_model.settings().conversationRetentionDays;
        if (m_retention->value() != days) {
            const QSignalBlocker blocker(m_retention);
            m_retention->setValue(days);
        }
        m_retentionHelp->setText(retentionHelpText(days));
    }
}

} // namespace OstrelApp
