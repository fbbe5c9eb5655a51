#include "app/pages/Overview/OverviewPage.h"

#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/pages/Overview/AccountsOverviewCard.h"
#include "app/pages/Overview/HeroCard.h"
#include "app/pages/Updates/ChangelogViews.h"
#include "app/pages/Updates/UpdateBanner.h"
#include "app/pages/PublicWebhookAddress.h"
#include "app/pages/Usage/AccountInfoCard.h"
#include "app/pages/Usage/TodaySendsSection.h"
#include "app/ui/Avatar.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/CopyButton.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/EmptyState.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/OutcomeDisplay.h"
#include "app/ui/SourceLabel.h"
#include "app/ui/StatTile.h"
#include "app/ui/StatusPill.h"
#include "app/ui/SupportBanner.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/TimeFormat.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::LogLevel;

namespace {

QString shortTime(const QDateTime &date)
{
    return TimeFormat::shortTime(date.toLocalTime().time());
}

void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A label that shows at most `lines` lines of its text at its width, the last
// one cut with an ellipsis; the text stays selectable.
class LineLimitedLabel final : public TextLabel
{
public:
    LineLimitedLabel(const QString &text, int lines, qreal pixels, DynamicColor color)
        : TextLabel(QString(), pixels, QFont::Normal, std::move(color))
        , m_full(text)
        , m_lines(lines)
    {
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setText(m_full);
    }

    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TextLabel::resizeEvent(event);
        const QString shown = limited(width());
        if (shown != text())
            setText(shown);
    }

private:
    QString limited(int width) const
    {
        if (width <= 0)
            return m_full;
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << line;
        }
        layout.endLayout();
        if (lines.size() <= m_lines)
            return m_full;
        const QTextLine &last = lines.at(m_lines - 1);
        const QString head = m_full.left(last.textStart());
        const QString tail = m_full.mid(last.textStart()).replace(u'\n', u' ');
        return head + fontMetrics().elidedText(tail, Qt::ElideRight, width);
    }

    QString m_full;
    int m_lines;
};

// A row of the recent-activity card: the whole padded area takes the click.
class RecordRow final : public QAbstractButton
{
public:
    explicit RecordRow(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("recordRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

// The level's 6 px circle before a log entry.
class Dot final : public QWidget
{
public:
    explicit Dot(DynamicColor color)
        : m_color(std::move(color))
    {
        setFixedSize(6, 6);
    }
    const DynamicColor &color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.resolve());
        painter.drawEllipse(QRectF(0, 0, 6, 6));
    }

private:
    DynamicColor m_color;
};

struct TileSpec
{
    const char *title;
    QString icon;
    DynamicColor tint;
};

} // namespace

OverviewPage::OverviewPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Overview), false, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-overview"));
    // The update notice and the greeting after an update, above everything.
    m_updateBox = new QWidget;
    m_updateBox->setObjectName(QStringLiteral("updateNotices"));
    auto *notices = new QVBoxLayout(m_updateBox);
    notices->setContentsMargins(0, 0, 0, 0);
    notices->setSpacing(16);
    addContent(m_updateBox);
    auto *support = new SupportBanner;
    addContent(support);
    m_hero = new HeroCard(model);
    addContent(m_hero);
    // The account's card follows the status card; it is made for the current
    // account in refreshInsightViews.
    m_urlCard = makeUrlCard();
    addContent(m_urlCard);
    addContent(makeStats());

    auto *bottom = new QWidget;
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    bottomRow->setSpacing(16);
    m_recentCard = new Card(Card::Header{tr("最近處理"), std::nullopt, QStringLiteral("clock.fill"),
                                         namedColor(NamedColor::Blue)});
    m_recentCard->setObjectName(QStringLiteral("recentCard"));
    auto *recent = new QWidget;
    m_recentBody = new QVBoxLayout(recent);
    m_recentBody->setContentsMargins(0, 0, 0, 0);
    m_recentBody->setSpacing(0);
    m_recentCard->addRow(recent);
    bottomRow->addWidget(m_recentCard, 1, Qt::AlignTop);

    m_logCard = new Card(Card::Header{tr("系統日誌"), std::nullopt, QStringLiteral("list.bullet.rectangle.fill"),
                                      namedColor(NamedColor::Gray)});
    m_logCard->setObjectName(QStringLiteral("logCard"));
    auto *accessory = new QWidget;
    auto *accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->setSpacing(6);
    m_warningsOnly = new Switch;
    m_warningsOnly->setObjectName(QStringLiteral("warningsOnly"));
    accessoryRow->addWidget(new TextLabel(tr("只看警告"), 11));
    accessoryRow->addWidget(m_warningsOnly);
    m_logCard->setAccessory(accessory);
    connect(m_warningsOnly, &Switch::toggled, this, [this](bool on) {
        m_warningsOnlyOn = on;
        refreshLog();
    });
    auto *log = new QWidget;
    m_logBody = new QVBoxLayout(log);
    m_logBody->setContentsMargins(0, 0, 0, 0);
    m_logBody->setSpacing(0);
    m_logCard->addRow(log);
    bottomRow->addWidget(m_logCard, 1, Qt::AlignTop);
    addContent(bottom);

    // The model's own state, and of the accounts' data only the current
    // account's name and address, counts and processed records.
    connect(&m_model, &AppModel::changed, this, [this] { refresh(); });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId()
            && (aspects & (AccountRuntime::Aspect::Account | AccountRuntime::Aspect::Stats
                           | AccountRuntime::Aspect::Records)))
            refresh();
    });
    refresh();
}

QWidget *OverviewPage::makeUrlCard()
{
    auto *card = new Card;
    card->setObjectName(QStringLiteral("urlCard"));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(new IconBadge(QStringLiteral("globe"), namedColor(NamedColor::Indigo), 34), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_urlTitle = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_urlTitle->setObjectName(QStringLiteral("urlTitle"));
    m_urlTitle->setWordWrap(true);
    texts->addWidget(m_urlTitle);
    m_urlLine = new QWidget;
    auto *urlRow = new QHBoxLayout(m_urlLine);
    urlRow->setContentsMargins(0, 0, 0, 0);
    urlRow->setSpacing(6);
    m_url = new ElidedLabel(QString(), 13);
    m_url->setObjectName(QStringLiteral("webhookUrl"));
    m_url->setFont(KitFont::monospaced(13));
    m_url->setElideMode(Qt::ElideMiddle);
    urlRow->addWidget(m_url, 1);
    m_copy = new CopyButton(QString());
    m_copy->setObjectName(QStringLiteral("copyWebhookUrl"));
    urlRow->addWidget(m_copy);
    texts->addWidget(m_urlLine);
    m_noUrl = new TextLabel(tr("尚未取得網址"), 13, QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_noUrl->setObjectName(QStringLiteral("noWebhookUrl"));
    texts->addWidget(m_noUrl);
    row->addLayout(texts, 1);
    row->addSpacing(12);

    m_health = new StatusPill(QString(), Theme::line(), true);
    m_health->setObjectName(QStringLiteral("healthPill"));
    row->addWidget(m_health, 0, Qt::AlignVCenter);
    m_check = new KitButton(tr("檢查"), KitButton::Style::Bordered);
    m_check->setObjectName(QStringLiteral("checkHealth"));
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    AppModel *model = &m_model;
    connect(m_check, &KitButton::clicked, this, [model] { model->checkHealthNow(tr("手動")); });
    card->addRow(content);
    return card;
}

QWidget *OverviewPage::makeStats()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("statsGrid"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new TextLabel(tr("今日數據"), 13, QFont::DemiBold, namedColor(NamedColor::SecondaryText)));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const TileSpec tiles[] = {
        {"收到訊息", QStringLiteral("tray.and.arrow.down.fill"), namedColor(NamedColor::Blue)},
        {"已回覆", QStringLiteral("paperplane.fill"), Theme::line()},
        {"FAQ 直接回答", QStringLiteral("checklist"), namedColor(NamedColor::Teal)},
        {"AI 生成回覆", QStringLiteral("sparkles"), namedColor(NamedColor::Purple)},
        {"轉人工", QStringLiteral("person.fill"), namedColor(NamedColor::Orange)},
        {"網址變動", QStringLiteral("arrow.triangle.swap"), namedColor(NamedColor::Gray)},
    };
    for (int i = 0; i < 6; ++i) {
        auto *tile = new StatTile(tr(tiles[i].title), QStringLiteral("0"), tiles[i].icon, tiles[i].tint);
        tile->setObjectName(QStringLiteral("statTile"));
        m_tiles << tile;
        grid->addWidget(tile, i / 3, i % 3);
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    auto *sendsTitle = new TextLabel(tr("今天送出"), 13, QFont::DemiBold, namedColor(NamedColor::SecondaryText));
    sendsTitle->setContentsMargins(0, 6, 0, 0);
    column->addWidget(sendsTitle);
    m_sendsBox = new QWidget;
    auto *sends = new QVBoxLayout(m_sendsBox);
    sends->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_sendsBox);
    return box;
}

void OverviewPage::refreshInsightViews()
{
    AccountRuntime *rt = m_model.currentOrNull();
    const QString id = rt ? rt->accountId() : QString();
    if (m_accountInfo && m_accountInfo->accountId() == id)
        return;
    delete m_accountInfo;
    m_accountInfo = nullptr;
    delete m_todaySends;
    m_todaySends = nullptr;
    if (!rt)
        return;
    m_accountInfo = new AccountInfoCard(m_model, *rt);
    contentLayout()->insertWidget(contentLayout()->indexOf(m_hero) + 1, m_accountInfo);
    m_todaySends = new TodaySendsSection(m_model, *rt);
    m_sendsBox->layout()->addWidget(m_todaySends);
}

void OverviewPage::refreshUpdates()
{
    const UpdateStatus &status = m_model.updateStatus();
    const std::optional<Ostrel::ChangelogEntry> entry = m_model.whatsNewEntry();
    const bool offered = status.kind == UpdateStatus::Kind::Available && status.manifest;
    const QString key = (offered ? status.manifest->version : QString()) + u'\n' + (entry ? entry->id() : QString());
    const bool shown = offered || entry.has_value();
    if (key == m_updateKey && (m_updateBox->layout()->count() > 0) == shown)
        return;
    m_updateKey = key;
    clear(m_updateBox->layout());
    m_banner = nullptr;
    m_whatsNew = nullptr;
    if (offered) {
        m_banner = new UpdateAvailableBanner(m_model, *status.manifest);
        m_updateBox->layout()->addWidget(m_banner);
    }
    if (entry) {
        m_whatsNew = new WhatsNewCard(m_model, *entry);
        m_updateBox->layout()->addWidget(m_whatsNew);
    }
    m_updateBox->setVisible(shown);
}

void OverviewPage::refresh()
{
    refreshUpdates();
    refreshInsightViews();
    refreshAccounts();
    // The model always holds an account; until it has one there is nothing to show.
    if (!m_model.currentOrNull())
        return;
    refreshUrl();
    const Ostrel::DailyStats &stats = m_model.current().stats();
    const qint64 values[] = {stats.received, stats.replied, stats.faqHits, stats.generated, stats.handoffs,
                          stats.urlChanges};
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setValue(QString::number(values[i]));
    refreshRecent();
    refreshLog();
}

void OverviewPage::refreshAccounts()
{
    const bool several = m_model.runtimes().size() >= 2;
    if (several && !m_accounts) {
        m_accounts = new AccountsOverviewCard(m_model);
        // Between the status card and the address card.
        contentLayout()->insertWidget(contentLayout()->indexOf(m_urlCard), m_accounts);
    } else if (!several && m_accounts) {
        delete m_accounts;
        m_accounts = nullptr;
    }
}

void OverviewPage::refreshUrl()
{
    const AccountRuntime &rt = m_model.current();
    m_urlTitle->setText(m_model.runtimes().size() > 1 ? tr("「") + rt.account().name + tr("」的 Webhook 網址")
                                                      : tr("公開 Webhook 網址"));
    const std::optional<QString> address = publicWebhookAddress(m_model.tunnelState(), rt.account());
    m_urlLine->setVisible(address.has_value());
    m_noUrl->setVisible(!address);
    m_url->setText(address.value_or(QString()));
    m_copy->setText(address.value_or(QString()));
    m_check->setEnabled(address.has_value());

    const std::optional<Ostrel::HealthResult> &health = m_model.lastHealth();
    m_health->setVisible(health.has_value());
    if (health && health->ok) {
        m_health->setText(tr("外部可連線・") + shortTime(health->date));
        m_health->setColor(Theme::line());
    } else if (health) {
        m_health->setText(tr("外部連線失敗"));
        m_health->setColor(namedColor(NamedColor::Red));
    }
}

void OverviewPage::refreshRecent()
{
    const AccountRuntime &rt = m_model.current();
    const QList<Ostrel::ProcessedRecord> &records = rt.recentRecords();
    const qsizetype count = std::min<qsizetype>(records.size(), recentLimit);
    // The rows are built again only when what they show changed.
    QString key = rt.accountId();
    for (qsizetype i = 0; i < count; ++i) {
        const auto &r = records.at(i);
        key += u'\x1f' + r.userId + u'\x1e' + r.question + u'\x1e' + QString::number(int(r.outcome.kind)) + u'\x1e'
               + r.date.toString(Qt::ISODateWithMs) + u'\x1e' + rt.customerName(r.userId);
    }
    if (key == m_recentShown && m_recentBody->count() > 0)
        return;
    m_recentShown = key;
    clear(m_recentBody);

    if (count == 0) {
        auto *empty = new EmptyState(QStringLiteral("tray"), tr("還沒有訊息"),
                                     tr("顧客傳訊息給官方帳號後，處理結果會出現在這裡。"));
        empty->setObjectName(QStringLiteral("recentEmpty"));
        m_recentBody->addWidget(empty);
        return;
    }
    for (qsizetype i = 0; i < count; ++i) {
        const Ostrel::ProcessedRecord &record = records.at(i);
        if (i > 0)
            m_recentBody->addWidget(new CardDivider(18));
        auto *row = new RecordRow(nullptr);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(10);
        const QString name = rt.customerName(record.userId);
        line->addWidget(new Avatar(name, 28), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        auto *nameLabel = new ElidedLabel(name, 12.5, QFont::DemiBold);
        nameLabel->setObjectName(QStringLiteral("recordName"));
        nameLabel->setElideMode(Qt::ElideRight);
        head->addWidget(nameLabel);
        const OutcomeDisplay display = outcomeDisplay(record.outcome.kind);
        auto *pill = new StatusPill(display.label, display.color, false);
        pill->setObjectName(QStringLiteral("recordOutcome"));
        head->addWidget(pill);
        head->addStretch(1);
        auto *time = new TextLabel(shortTime(record.date), 11, QFont::Normal, namedColor(NamedColor::TertiaryText));
        time->setObjectName(QStringLiteral("recordTime"));
        head->addWidget(time);
        texts->addLayout(head);
        auto *question = new ElidedLabel(record.question, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
        question->setObjectName(QStringLiteral("recordQuestion"));
        question->setElideMode(Qt::ElideRight);
        texts->addWidget(question);
        line->addLayout(texts, 1);
        const QString userId = record.userId;
        AppModel *model = &m_model;
        connect(row, &QAbstractButton::clicked, this, [model, userId] {
            model->setSelectedPage(Page::Chat);
            model->setSelectedChatUser(userId);
        });
        m_recentBody->addWidget(row);
    }
}

void OverviewPage::refreshLog()
{
    QList<Ostrel::LogEntry> kept;
    for (const Ostrel::LogEntry &entry : m_model.logs()) {
        if (!m_warningsOnlyOn || entry.level == LogLevel::Warning || entry.level == LogLevel::Error)
            kept << entry;
    }
    if (kept.size() > logLimit)
        kept = kept.mid(kept.size() - logLimit);
    std::reverse(kept.begin(), kept.end());

    QString key = m_warningsOnlyOn ? QStringLiteral("w") : QStringLiteral("a");
    for (const auto &entry : std::as_const(kept))
        key += entry.id.toString();
    if (key == m_logShown && m_logBody->count() > 0)
        return;
    m_logShown = key;
    clear(m_logBody);

    if (kept.isEmpty()) {
        auto *empty = new EmptyState(QStringLiteral("checkmark.seal"), m_warningsOnlyOn ? tr("沒有警告") : tr("沒有日誌"));
        empty->setObjectName(QStringLiteral("logEmpty"));
        m_logBody->addWidget(empty);
        return;
    }
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(5);
    for (const Ostrel::LogEntry &entry : std::as_const(kept)) {
        DynamicColor dot = Theme::line();
        DynamicColor text = namedColor(NamedColor::PrimaryText);
        switch (entry.level) {
        case LogLevel::Debug:
            dot = namedColor(NamedColor::Gray);
            break;
        case LogLevel::Info:
            break;
        case LogLevel::Warning:
            dot = text = namedColor(NamedColor::Orange);
            break;
        case LogLevel::Error:
            dot = text = namedColor(NamedColor::Red);
            break;
        }
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("logRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *circle = new Dot(dot);
        circle->setObjectName(QStringLiteral("logDot"));
        auto *time = new TextLabel(TimeFormat::standardTime(entry.date.toLocalTime().time()), 10.5,
                                   QFont::Normal, namedColor(NamedColor::TertiaryText));
        time->setFont(KitFont::monospaced(10.5));
        auto *message = new LineLimitedLabel(displayedLogMessage(entry.category, entry.message), 2, 11.5, text);
        message->setObjectName(QStringLiteral("logMessage"));
        // The dot and the time sit on the first line of the message.
        const int firstLine = message->fontMetrics().height();
        auto *dotBox = new QWidget;
        dotBox->setFixedSize(6, firstLine);
        circle->setParent(dotBox);
        circle->move(0, (firstLine - 6) / 2);
        line->addWidget(dotBox, 0, Qt::AlignTop);
        time->setFixedHeight(firstLine);
        line->addWidget(time, 0, Qt::AlignTop);
        line->addWidget(message, 1, Qt::AlignTop);
        column->addWidget(row);
    }
    m_logBody->addWidget(rows);
}

} // namespace OstrelApp
