#include "app/pages/Accounts/AccountCard.h"

#include "app/model/AccountPalette.h"
#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/pages/PublicWebhookAddress.h"
#include "app/window/AccountAvatar.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/CopyButton.h"
#include "app/ui/InfoRow.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/UnsavedChanges.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

QWidget *valueBox(QWidget *first, QWidget *second = nullptr)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(first);
    if (second)
        row->addWidget(second);
    return box;
}

} // namespace

AccountCard::AccountCard(AppModel &model, AccountRuntime &rt, QWidget *parent)
    : Card(parent)
    , m_model(model)
    , m_rt(&rt)
{
    setObjectName(QStringLiteral("accountCard"));
    setSizePolicy(QSizePolicy::Expanding, sizePolicy().verticalPolicy());

    // Header.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 18, 18, 18);
    headerRow->setSpacing(14);
    headerRow->addWidget(new AccountAvatar(rt, 44, header), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    m_name = new QLineEdit(header);
    m_name->setObjectName(QStringLiteral("accountNameField"));
    m_name->setPlaceholderText(tr("帳號名稱"));
    m_name->setFrame(false);
    m_name->setFont(KitFont::font(16, QFont::DemiBold));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0; }"));
    nameLine->addWidget(m_name);
    // The field is as wide as its text (at most 260 px), so the pill follows the name.
    auto fitName = [this] {
        const QString shown = m_name->text().isEmpty() ? m_name->placeholderText() : m_name->text();
        m_name->setFixedWidth(std::min(260, m_name->fontMetrics().horizontalAdvance(shown) + 8));
    };
    connect(m_name, &QLineEdit::textChanged, this, fitName);
    fitName();
    m_currentPill = new StatusPill(tr("目前檢視"), AccountPalette::color(rt.account().colorIndex), false, header);
    m_currentPill->setObjectName(QStringLiteral("currentViewPill"));
    nameLine->addWidget(m_currentPill);
    nameLine->addStretch();
    texts->addLayout(nameLine);
    m_status = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_status->setObjectName(QStringLiteral("accountStatusLine"));
    texts->addWidget(m_status);
    headerRow->addLayout(texts, 1);
    m_view = new KitButton(tr("檢視此帳號"), KitButton::Style::Bordered, header);
    m_view->setObjectName(QStringLiteral("viewAccount"));
    headerRow->addWidget(m_view, 0, Qt::AlignVCenter);
    addRow(header);
    addRow(new CardDivider(0, this));

    // Webhook path.
    m_path = new TextLabel(QStringLiteral("/") + rt.account().webhookPath(), 12, QFont::Normal,
                           namedColor(NamedColor::SecondaryText));
    m_path->setFont(KitFont::monospaced(12));
    m_path->setObjectName(QStringLiteral("webhookPath"));
    m_copy = new CopyButton(QString());
    m_copy->setObjectName(QStringLiteral("copyPublicWebhook"));
    addRow(new InfoRow(tr("Webhook 路徑"), QStringLiteral("arrow.left.arrow.right"), valueBox(m_path, m_copy), this));
    addRow(new CardDivider(18, this));

    m_linePill = new StatusPill(QString(), namedColor(NamedColor::Gray), true);
    m_linePill->setObjectName(QStringLiteral("lineSyncPill"));
    addRow(new InfoRow(tr("LINE 連線"), QStringLiteral("message.fill"), valueBox(m_linePill), this));
    addRow(new CardDivider(18, this));

    m_today = new TextLabel(QString(), 13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_today->setObjectName(QStringLiteral("todayCounts"));
    addRow(new InfoRow(tr("今日"), QStringLiteral("chart.bar.fill"), valueBox(m_today), this));
    addRow(new CardDivider(18, this));

    m_knowledge = new TextLabel(QString(), 13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_knowledge->setObjectName(QStringLiteral("knowledgeCounts"));
    addRow(new InfoRow(tr("知識庫"), QStringLiteral("books.vertical.fill"), valueBox(m_knowledge), this));
    addRow(new CardDivider(18, this));

    // Footer.
    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 12, 18, 12);
    footerRow->setSpacing(10);
    m_autoReply = new Switch(footer);
    m_autoReply->setObjectName(QStringLiteral("autoReplySwitch"));
    footerRow->addWidget(m_autoReply);
    auto *switchLabel = new TextLabel(tr("AI 自動回覆"), 12.5);
    footerRow->addWidget(switchLabel);
    footerRow->addStretch();
    m_delete = new KitButton(tr("刪除帳號"), KitButton::Style::Bordered, footer);
    m_delete->setObjectName(QStringLiteral("deleteAccount"));
    m_delete->setLabelColor(namedColor(NamedColor::Red));
    m_delete->setToolTip(tr("刪除後資料會移到垃圾桶；刪掉最後一個帳號會回到設定精靈"));
    footerRow->addWidget(m_delete);
    addRow(footer);

    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (m_rt)
            m_model.renameAccount(*m_rt, m_name->text());
    });
    connect(m_view, &KitButton::clicked, this, [this] {
        if (!m_rt)
            return;
        UnsavedChanges::switchAccount(m_model, m_rt->accountId(), window(), this,
                                      [this] { m_model.setSelectedPage(Page::Overview); });
    });
    connect(m_autoReply, &Switch::toggled, this, [this](bool on) {
        if (m_rt && on != m_rt->settings().autoReplyEnabled)
            m_model.setAutoReply(on, m_rt);
    });
    connect(m_delete, &KitButton::clicked, this, &AccountCard::confirmDelete);
    connect(&rt, &AccountRuntime::changed, this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Accounts | AppModel::Aspect::Tunnel))
            refresh();
    });

    m_knownName = rt.account().name;
    m_name->setText(m_knownName);
    refresh();
}

QString AccountCard::deleteTitle() const
{
    return tr("刪除「") + (m_rt ? m_rt->account().name : QString()) + tr("」？");
}

QString AccountCard::deleteMessage() const
{
    QString message = tr("會停止這個帳號的自動回覆並移除鑰匙圈中的憑證。知識庫、設定與對話紀錄會移到垃圾桶，需要時可以從垃圾桶救回。"
                         "LINE 後台的 Webhook 設定不會自動清除。");
    if (m_model.runtimes().size() < 2)
        message += tr("這是最後一個帳號，刪除後會建立一個空白帳號並重新開始設定。");
    return message;
}

void AccountCard::refresh()
{
    if (!m_rt)
        return;
    const AccountRuntime &rt = *m_rt;
    // A name changed from anywhere replaces what the field holds.
    if (rt.account().name != m_knownName) {
        m_knownName = rt.account().name;
        m_name->setText(m_knownName);
    }
    const bool current = rt.accountId() == m_model.currentId();
    m_currentPill->setVisible(current);
    m_currentPill->setColor(AccountPalette::color(rt.account().colorIndex));
    m_view->setVisible(!current);

    if (rt.botInfo())
        m_status->setText(rt.botInfo()->displayName + QStringLiteral("・") + rt.botInfo()->basicId);
    else if (rt.hasSecret() && rt.hasToken())
        m_status->setText(tr("驗證中…"));
    else
        m_status->setText(tr("尚未設定憑證"));

    const std::optional<QString> address = publicWebhookAddress(m_model.tunnelState(), rt.account());
    m_copy->setVisible(address.has_value());
    m_copy->setText(address.value_or(QString()));

    const LineSyncState &sync = rt.lineSync();
    m_linePill->setText(sync.label());
    if (sync.is(LineSyncState::Kind::Synced) && sync.webhookActive())
        m_linePill->setColor(Theme::line());
    else if (rt.hasSecret() && rt.hasToken())
        m_linePill->setColor(namedColor(NamedColor::Orange));
    else
        m_linePill->setColor(namedColor(NamedColor::Gray));

    const Ostrel::DailyStats &stats = rt.stats();
    m_today->setText(tr("收到 ") + QString::number(stats.received) + tr("・回覆 ") + QString::number(stats.replied)
                     + tr("・轉人工 ") + QString::number(stats.handoffs));
    m_knowledge->setText(tr("FAQ ") + QString::number(rt.faqs().size()) + tr(" 筆・文件 ")
                         + QString::number(rt.documents().size()) + tr(" 份"));

    const QSignalBlocker quiet(m_autoReply);
    m_autoReply->setChecked(rt.settings().autoReplyEnabled);
    update();
}

void AccountCard::confirmDelete()
{
    if (!m_rt)
        return;
    ConfirmDialog::Request request{deleteTitle(), deleteMessage(), tr("刪除帳號"), true};
    QPointer<AccountRuntime> rt = m_rt;
    AppModel *model = &m_model;
    ConfirmDialog::ask(this, request, [model, rt] {
        // The deletion is the model's; it goes on when the page is left.
        if (rt)
            model->deleteAccount(rt);
    });
}

void AccountCard::showEvent(QShowEvent *event)
{
    // Each time the card comes on screen it shows the stored name again.
    if (m_rt) {
        m_knownName = m_rt->account().name;
        m_name->setText(m_knownName);
    }
    Card::showEvent(event);
}

void AccountCard::paintEvent(QPaintEvent *event)
{
    Card::paintEvent(event);
    if (!m_rt)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0, 0, width(), height() - KitPaint::cardShadowRoom);
    QPainterPath card;
    card.addRoundedRect(body, radius, radius);
    painter.setClipPath(card);
    painter.fillRect(QRectF(0, 0, stripWidth, body.height()), AccountPalette::color(m_rt->account().colorIndex));
}

} // namespace OstrelApp
