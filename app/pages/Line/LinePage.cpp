#include "app/pages/Line/LinePage.h"

#include "app/model/AccountPalette.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Line/BotPicture.h"
#include "app/pages/Line/CredentialField.h"
#include "app/pages/Line/NotificationsCard.h"
#include "app/pages/Line/QuotaRow.h"
#include "app/pages/PublicWebhookAddress.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/Avatar.h"
#include "app/model/ChannelSecret.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ChecklistItem.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/CopyButton.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FlowLayout.h"
#include "app/ui/FormRow.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/ManualChecklistItem.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TagChip.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>

namespace OstrelApp {

using Ostrel::AppSettings;

namespace {

const QString responseStepKey = QStringLiteral("oaResponse");

QWidget *padded(QWidget *content, int margin)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    return box;
}

int linesHeight(int lines)
{
    const QFontMetricsF metrics(KitFont::monospaced(FieldStyle::monospacedFontSize));
    return int(std::ceil(lines * metrics.lineSpacing())) + 2 + 2 * EditorStyle::inset;
}

} // namespace

DynamicColor LinePage::syncColor(const LineSyncState &state)
{
    switch (state.kind()) {
    case LineSyncState::Kind::Synced:
        return state.webhookActive() ? Theme::line() : namedColor(NamedColor::Orange);
    case LineSyncState::Kind::Failed:
        return namedColor(NamedColor::Red);
    case LineSyncState::Kind::Syncing:
        return namedColor(NamedColor::Yellow);
    case LineSyncState::Kind::NotConfigured:
    case LineSyncState::Kind::Idle:
        break;
    }
    return namedColor(NamedColor::Gray);
}

QString LinePage::targetChipText(const QString &userId, const QHash<QString, QString> &displayNames)
{
    if (const auto name = displayNames.constFind(userId); name != displayNames.constEnd())
        return *name + QStringLiteral("（…") + userId.right(4) + QStringLiteral("）");
    return QStringLiteral("…") + userId.right(8);
}

QString LinePage::invalidChipText(const QString &entry)
{
    return tr("格式錯誤：") + entry.left(12);
}

LinePage::LinePage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Line), true, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-line"));
    m_hintBox = new QWidget;
    m_hintBox->setObjectName(QStringLiteral("accountHintBox"));
    auto *hintLayout = new QVBoxLayout(m_hintBox);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    addContent(m_hintBox);
    addContent(makeAccountCard());
    addContent(makeWebhookCard());
    addContent(makeNotifyCard());
    m_notifications = new NotificationsCard(model);
    addContent(m_notifications);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Accounts | AppModel::Aspect::Tunnel | AppModel::Aspect::Service))
            refresh();
    });
    // Of the accounts' data only the current account's name and colour (the
    // hint, the webhook address), credentials, LINE sync, bot, notify targets
    // and the customers' names on their chips.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId()
            && (aspects
                & (AccountRuntime::Aspect::Account | AccountRuntime::Aspect::Credentials | AccountRuntime::Aspect::Sync
                   | AccountRuntime::Aspect::BotInfo | AccountRuntime::Aspect::Settings
                   | AccountRuntime::Aspect::Conversations)))
            refresh();
    });
    refresh();
}

Card *LinePage::makeAccountCard()
{
    auto *card = new Card(Card::Header{tr("Messaging API 憑證"), tr("只存在這台電腦的鑰匙圈，不會寫入任何檔案"),
                                       QStringLiteral("key.fill"), namedColor(NamedColor::Teal)});
    card->setObjectName(QStringLiteral("credentialsCard"));
    m_botBlock = new QWidget;
    m_botBlock->setObjectName(QStringLiteral("botBlock"));
    auto *botLayout = new QVBoxLayout(m_botBlock);
    botLayout->setContentsMargins(0, 0, 0, 0);
    botLayout->setSpacing(0);
    m_botBlock->setVisible(false); // until a bot is known
    card->addRow(m_botBlock);

    m_secret = new CredentialField;
    m_secret->setObjectName(QStringLiteral("secretField"));
    m_secret->field()->setObjectName(QStringLiteral("secretInput"));
    card->addRow(new FormRow(QStringLiteral("Channel Secret"), tr("Basic settings 分頁"), FormRow::Alignment::Top, m_secret));
    // LINE's signed test request did not verify with the stored secret.
    m_secretRejected = Callout::failure(ChannelSecret::rejectedText);
    m_secretRejected->setObjectName(QStringLiteral("secretRejectedCallout"));
    m_secretRejectedRow = padded(m_secretRejected, 16);
    m_secretRejectedRow->setVisible(false);
    card->addRow(m_secretRejectedRow);
    card->addRow(new CardDivider(18));
    m_token = new CredentialField;
    m_token->setObjectName(QStringLiteral("tokenField"));
    m_token->field()->setObjectName(QStringLiteral("tokenInput"));
    card->addRow(new FormRow(QStringLiteral("Channel Access Token"), tr("Messaging API 分頁的長效 token"),
                             FormRow::Alignment::Top, m_token));
    card->addRow(new CardDivider(0));

    auto *actions = new QWidget;
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(10);
    m_outcome = new QWidget;
    m_outcome->setObjectName(QStringLiteral("verifyOutcome"));
    auto *outcomeRow = new QHBoxLayout(m_outcome);
    outcomeRow->setContentsMargins(0, 0, 0, 0);
    outcomeRow->setSpacing(6);
    m_outcomeIcon = new IconView(QString(), 13);
    outcomeRow->addWidget(m_outcomeIcon, 0, Qt::AlignTop);
    m_outcomeText = new TextLabel(QString(), 12);
    m_outcomeText->setObjectName(QStringLiteral("verifyOutcomeText"));
    m_outcomeText->setWordWrap(true);
    m_outcomeText->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(m_outcomeText->font()).lineSpacing())) + 1);
    outcomeRow->addWidget(m_outcomeText, 1);
    row->addWidget(m_outcome, 1);
    row->addStretch(0);
    m_clear = new KitButton(tr("清除憑證"), KitButton::Style::Bordered);
    m_clear->setObjectName(QStringLiteral("clearCredentials"));
    m_clear->setLabelColor(namedColor(NamedColor::Red));
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    m_save = new KitButton(tr("儲存並驗證"), KitButton::Style::Prominent);
    m_save->setObjectName(QStringLiteral("saveAndVerify"));
    m_save->setTint(Theme::line());
    m_save->setMinimumWidth(m_save->sizeHint().width());
    m_spinner = new Spinner(14, m_save);
    m_spinner->setObjectName(QStringLiteral("verifyingSpinner"));
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    card->addRow(actions);

    connect(m_secret->field(), &QLineEdit::textChanged, this, &LinePage::refreshControls);
    connect(m_token->field(), &QLineEdit::textChanged, this, &LinePage::refreshControls);
    connect(m_save, &KitButton::clicked, this, &LinePage::saveAndVerify);
    connect(m_clear, &KitButton::clicked, this, [this] {
        ConfirmDialog::Request request{tr("清除 LINE 憑證？"), tr("清除後服務將無法收發訊息，需要重新貼上才能使用。"),
                                       tr("清除"), true};
        ConfirmDialog::ask(this, request, [this] {
            QCoro::connect(m_model.clearCredentials(), this, [this] { refresh(); });
            // What was typed stays.
            m_message.reset();
            refresh();
        });
    });
    return card;
}

Card *LinePage::makeWebhookCard()
{
    auto *card = new Card(Card::Header{QStringLiteral("Webhook"), tr("Quick Tunnel 網址變動時會自動寫回 LINE"),
                                       QStringLiteral("arrow.left.arrow.right"), namedColor(NamedColor::Indigo)});
    card->setObjectName(QStringLiteral("webhookCard"));

    auto *addressValue = new QWidget;
    auto *addressRow = new QHBoxLayout(addressValue);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->setSpacing(0);
    m_addressBox = new QWidget;
    auto *box = new QHBoxLayout(m_addressBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    m_address = new ElidedLabel(QString(), 12);
    m_address->setObjectName(QStringLiteral("webhookAddress"));
    m_address->setFont(KitFont::monospaced(12));
    box->addWidget(m_address, 1);
    m_copy = new CopyButton(QString());
    m_copy->setObjectName(QStringLiteral("copyWebhookAddress"));
    box->addWidget(m_copy);
    addressRow->addWidget(m_addressBox, 1);
    m_addressPending = new TextLabel(tr("服務啟動後自動取得"), 13, QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_addressPending->setObjectName(QStringLiteral("webhookAddressPending"));
    addressRow->addWidget(m_addressPending);
    addressValue->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->addRow(new FormRow(tr("Webhook 網址"), std::nullopt, FormRow::Alignment::Center, addressValue));
    card->addRow(new CardDivider(18));

    auto *syncValue = new QWidget;
    syncValue->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *syncRow = new QHBoxLayout(syncValue);
    syncRow->setContentsMargins(0, 0, 0, 0);
    m_syncPill = new StatusPill(QString(), namedColor(NamedColor::Gray), true);
    m_syncPill->setObjectName(QStringLiteral("syncPill"));
    syncRow->addWidget(m_syncPill, 0, Qt::AlignVCenter);
    syncRow->addStretch(1);
    m_resync = new KitButton(tr("重新同步"), KitButton::Style::Bordered);
    m_resync->setObjectName(QStringLiteral("resync"));
    syncRow->addWidget(m_resync, 0, Qt::AlignVCenter);
    card->addRow(new FormRow(tr("同步狀態"), std::nullopt, FormRow::Alignment::Center, syncValue));
    card->addRow(new CardDivider(0));

    auto *checklist = new QWidget;
    auto *column = new QVBoxLayout(checklist);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(new TextLabel(tr("LINE 後台的設定"), 12.5, QFont::DemiBold));
    m_webhookStep = new ChecklistItem(std::nullopt,
                                      tr("LINE Developers Console → Messaging API → Webhook settings → 開啟「Use webhook」"),
                                      std::nullopt, ChecklistLink{tr("開啟 Developers Console"), LineConsoles::developersConsole});
    m_webhookStep->setObjectName(QStringLiteral("webhookStep"));
    column->addWidget(m_webhookStep);
    m_responseStep = new ManualChecklistItem(
        m_model.manualChecklist(), responseStepKey,
        tr("LINE Official Account Manager → 設定 → 回應設定：回應方式選「手動聊天」，關閉「自動回應訊息」"),
        tr("選「手動聊天」就對了，AI 一樣用 Reply 回覆，轉人工後店員可直接在 LINE 接手。App 無法偵測這項，完成後請自己勾起來。"),
        ChecklistLink{tr("開啟 Official Account Manager"), LineConsoles::officialAccountManager});
    m_responseStep->setObjectName(QStringLiteral("responseStep"));
    column->addWidget(m_responseStep);
    auto *note = new QHBoxLayout;
    note->setSpacing(10);
    note->addWidget(new IconView(QStringLiteral("info.circle"), 14, namedColor(NamedColor::SecondaryText)), 0, Qt::AlignTop);
    auto *noteColumn = new QVBoxLayout;
    noteColumn->setSpacing(3);
    noteColumn->addWidget(new TextLabel(tr("Webhook 重送：選用，預設建議關閉"), 12.5));
    auto *noteDetail = new TextLabel(tr("開啟後，LINE 在沒收到 200 時會把事件重送多次。App 會用事件編號去重，但若曾遇到重複回覆停不下來，"
                                        "就保持關閉；代價是 Tunnel 換網址的十幾秒內收到的訊息可能漏掉。"),
                                     11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    noteDetail->setWordWrap(true);
    noteColumn->addWidget(noteDetail);
    note->addLayout(noteColumn, 1);
    column->addLayout(note);
    card->addRow(checklist);

    connect(m_resync, &KitButton::clicked, this, [this] {
        // The operation appends the webhook path; the pill follows its progress.
        if (!m_model.currentOrNull())
            return;
        if (const auto url = m_model.tunnelState().publicURL())
            m_model.syncWebhook(&m_model.current(), *url);
    });
    return card;
}

Card *LinePage::makeNotifyCard()
{
    auto *card = new Card(Card::Header{tr("轉人工通知"), tr("顧客轉接專人時，用 LINE 推播通知這些帳號"),
                                       QStringLiteral("bell.badge.fill"), namedColor(NamedColor::Red)});
    card->setObjectName(QStringLiteral("notifyCard"));
    auto *column = new QWidget;
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_targets = new GrowingTextEdit(linesHeight(1), linesHeight(4), true);
    m_targets->setObjectName(QStringLiteral("notifyTargets"));
    m_targets->setPlaceholderText(QStringLiteral("Uxxxxxxxx…, Uyyyyyyyy…"));
    m_targets->setTabChangesFocus(true);
    layout->addWidget(m_targets);
    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("notifyChips"));
    m_flow = new FlowLayout(6, m_chips);
    layout->addWidget(m_chips);
    card->addRow(new FormRow(tr("通知對象 userId"), tr("多個用半形逗號隔開"), FormRow::Alignment::Top, column));
    card->addRow(new CardDivider(0));
    card->addRow(padded(new Callout(tr("不知道自己的 userId？用手機對官方帳號傳「我的ID」，AI 會回覆一串 U 開頭的 33 碼英數字。"
                                       "通知以 Push 傳送，會計入每月訊息額度。"),
                                    QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue)),
                        16));

    connect(m_targets, &QPlainTextEdit::textChanged, this, [this] {
        // Stored exactly as typed, invalid entries included.
        const QString text = m_targets->toPlainText();
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.handoffNotifyUserIds = text; });
    });
    return card;
}

void LinePage::saveAndVerify()
{
    refreshControls();
    if (!m_save->isEnabled() || m_busy || !m_model.currentOrNull())
        return;
    m_busy = true;
    refreshControls();
    // Exactly as typed: the model trims them, checks the token with LINE and
    // stores nothing LINE refused. The task is the model's; the page hears its
    // answer only while it is still there.
    QCoro::connect(m_model.saveAndVerify(&m_model.current(), m_secret->field()->text(), m_token->field()->text()), this,
                   [this](const std::optional<QString> &failure) {
                       m_busy = false;
                       if (failure) {
                           // Both fields keep what was typed, to be corrected.
                           m_message = Message{tr("驗證失敗：") + *failure, false};
                       } else {
                           m_message = Message{tr("驗證成功"), true};
                           m_secret->field()->clear();
                           m_token->field()->clear();
                       }
                       refresh();
                   });
}

void LinePage::refresh()
{
    if (!m_model.currentOrNull())
        return;
    refreshHint();
    refreshBot();
    const AccountRuntime &rt = m_model.current();
    m_secret->setSaved(rt.hasSecret());
    m_token->setSaved(rt.hasToken());

    const std::optional<QString> address = publicWebhookAddress(m_model.tunnelState(), rt.account());
    m_addressBox->setVisible(address.has_value());
    m_addressPending->setVisible(!address);
    m_address->setText(address.value_or(QString()));
    m_address->setToolTip(address.value_or(QString()));
    m_copy->setText(address.value_or(QString()));

    const LineSyncState &sync = rt.lineSync();
    m_secretRejectedRow->setVisible(sync.isSecretRejected());
    m_syncPill->setText(sync.label());
    m_syncPill->setColor(syncColor(sync));
    m_resync->setVisible(m_model.tunnelState().publicURL().has_value());
    const std::optional<bool> active =
        sync.is(LineSyncState::Kind::Synced) ? std::optional<bool>(sync.webhookActive()) : std::nullopt;
    m_webhookStep->setDone(active);
    m_webhookStep->setDetail(!active ? tr("服務啟動後會自動確認")
                             : *active ? tr("App 已從 LINE 確認開啟")
                                       : tr("LINE 回報尚未開啟，開啟後按「重新同步」"));

    SettingsEdit::show(m_targets, m_model.settings().handoffNotifyUserIds);
    refreshChips();
    refreshControls();
}

void LinePage::refreshHint()
{
    const AccountRuntime &rt = m_model.current();
    const bool shown = m_model.runtimes().size() >= 2;
    const QString key = shown ? rt.accountId() + u'\n' + rt.account().name + u'\n' + QString::number(rt.account().colorIndex)
                              : QString();
    if (key == m_hintKey && (m_hint != nullptr) == shown)
        return;
    m_hintKey = key;
    delete m_hint;
    m_hint = nullptr;
    m_hintBox->setVisible(shown);
    if (!shown)
        return;
    m_hint = new Callout(tr("以下是「") + rt.account().name
                             + tr("」的設定。要切換或新增帳號，請用側邊欄最上方的帳號選單，或到「帳號管理」。"),
                         QStringLiteral("person.crop.circle"), AccountPalette::color(rt.account().colorIndex));
    m_hint->setObjectName(QStringLiteral("accountHint"));
    m_hintBox->layout()->addWidget(m_hint);
}

void LinePage::refreshBot()
{
    AccountRuntime &rt = m_model.current();
    const std::optional<Ostrel::LineBotInfo> &bot = rt.botInfo();
    const QString key = bot ? rt.accountId() + u'\n' + bot->displayName + u'\n' + bot->basicId + u'\n'
                                  + bot->chatMode.value_or(QString()) + u'\n' + bot->pictureUrl.value_or(QString())
                            : QString();
    if (key == m_botKey && (m_botBlock->layout()->count() > 0) == bot.has_value())
        return;
    m_botKey = key;
    QLayout *layout = m_botBlock->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_quotaRow = nullptr;
    m_chatNote = nullptr;
    m_botBlock->setVisible(bot.has_value());
    if (!bot)
        return;

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 14, 18, 14);
    headerRow->setSpacing(12);
    auto *avatar = new BotPicture(bot->displayName, bot->pictureUrl.value_or(QString()), 40);
    avatar->setObjectName(QStringLiteral("botPicture"));
    headerRow->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new TextLabel(bot->displayName, 14, QFont::DemiBold);
    name->setObjectName(QStringLiteral("botName"));
    names->addWidget(name);
    auto *basic = new TextLabel(bot->basicId, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    basic->setObjectName(QStringLiteral("botBasicId"));
    basic->setFont(KitFont::monospaced(12));
    names->addWidget(basic);
    headerRow->addLayout(names, 1);
    auto *verified = new StatusPill(tr("已驗證"), Theme::line(), true);
    verified->setObjectName(QStringLiteral("botVerified"));
    headerRow->addWidget(verified, 0, Qt::AlignVCenter);
    layout->addWidget(header);
    layout->addWidget(new CardDivider(18));
    m_quotaRow = new QuotaRow(m_model, rt);
    layout->addWidget(m_quotaRow);
    if (bot->chatMode == u"chat") {
        m_chatNote = new Callout(tr("這個官方帳號開著「聊天」功能，AI 仍可正常用 Reply 回覆，轉人工後店員也能在 LINE 官方帳號 App 直接接手。"
                                    "請確認後台的「自動回應訊息」已關閉，避免顧客收到兩則回覆。"),
                                 QStringLiteral("info.circle.fill"), namedColor(NamedColor::Blue));
        m_chatNote->setObjectName(QStringLiteral("chatModeNote"));
        layout->addWidget(padded(m_chatNote, 16));
    }
    layout->addWidget(new CardDivider(0));
}

void LinePage::refreshControls()
{
    const bool typed = !m_secret->field()->text().isEmpty() || !m_token->field()->text().isEmpty();
    m_clear->setEnabled(m_model.hasCredentials());
    m_save->setEnabled(!m_busy && (typed || m_model.hasCredentials()));
    m_save->setText(m_busy ? QString() : typed ? tr("儲存並驗證") : tr("重新驗證"));
    m_spinner->setVisible(m_busy);
    const QSize button(m_save->width(), m_save->sizeHint().height());
    m_spinner->move((button.width() - m_spinner->width()) / 2, (button.height() - m_spinner->height()) / 2);

    m_outcome->setVisible(m_message.has_value());
    if (m_message) {
        m_outcomeIcon->setSymbol(m_message->ok ? QStringLiteral("checkmark.circle.fill")
                                               : QStringLiteral("xmark.octagon.fill"));
        const DynamicColor color = m_message->ok ? Theme::line() : namedColor(NamedColor::Red);
        m_outcomeIcon->setColor(color);
        m_outcomeText->setColor(color);
        m_outcomeText->setText(m_message->text);
        m_outcomeText->setToolTip(m_message->text);
    }
}

void LinePage::refreshChips()
{
    const AppSettings &settings = m_model.settings();
    const QHash<QString, QString> &names = m_model.current().displayNames();
    QStringList texts;
    QStringList kinds;
    for (const QString &id : AppSettings::parseUserIds(settings.handoffNotifyUserIds))
        texts << u'+' + targetChipText(id, names);
    for (const QString &entry : AppSettings::invalidUserIds(settings.handoffNotifyUserIds))
        texts << u'-' + invalidChipText(entry);
    m_chips->setVisible(!texts.isEmpty());
    if (texts == m_shownChips)
        return;
    m_shownChips = texts;
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &text : texts) {
        const bool valid = text.startsWith(u'+');
        auto *chip = new TagChip(text.mid(1), valid ? Theme::line() : namedColor(NamedColor::Red), false, m_chips);
        chip->setObjectName(valid ? QStringLiteral("targetChip") : QStringLiteral("invalidTargetChip"));
        m_flow->addWidget(chip);
    }
}

} // namespace OstrelApp
