#include "app/window/Sidebar.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/tray/OverallStatusText.h"
#include "app/tray/TrayController.h"
#include "app/ui/AppIconView.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SupportLink.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/AccountSwitcher.h"
#include "app/window/WindowKit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// The footer's card: Theme.card with its 1 px border.
class FooterCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        KitPaint::roundedPanel(painter, QRectF(rect()), 10, Theme::card().resolve(), Theme::border().resolve());
    }
};

// A band at the bottom of the list that fades the rows into the column's
// background; it takes no clicks.
class FadeEdge final : public QWidget
{
public:
    static constexpr int depth = 28;

    explicit FadeEdge(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor clear = Theme::page().resolve();
        const QColor solid = clear;
        clear.setAlpha(0);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, clear);
        fade.setColorAt(1, solid);
        painter.fillRect(rect(), fade);
    }
};

} // namespace

const QList<std::pair<QString, QList<Page>>> &Sidebar::sections()
{
    static const QList<std::pair<QString, QList<Page>>> list{
        {tr("營運"), {Page::Overview, Page::Chat, Page::Bookings, Page::Quotes, Page::Usage}},
        {tr("內容"), {Page::Knowledge, Page::RichMenu, Page::Broadcast, Page::Shop, Page::Rules}},
        {tr("設定"), {Page::Line, Page::Forward}},
        {tr("這台電腦"), {Page::Accounts, Page::System, Page::Updates}},
    };
    return list;
}

Sidebar::Sidebar(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumColumnWidth);
    setMaximumWidth(maximumColumnWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto *outer = new QVBoxLayout(this);
    // The column's last pixel is the divider this widget paints: the rows
    // (whose scroll area paints the column's background) and the footer stay
    // left of it, so it runs the whole height.
    outer->setContentsMargins(0, 0, dividerWidth, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sidebarScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(10, 6, 10, 6);
    stack->setSpacing(2);
    m_switcher = new AccountSwitcher(model, content);
    stack->addWidget(m_switcher);
    stack->addSpacing(2);
    for (const auto &[title, pages] : sections()) {
        auto *header = new TextLabel(title, 11, QFont::DemiBold, namedColor(NamedColor::TertiaryText));
        header->setContentsMargins(10, 14, 10, 4);
        header->setObjectName(QStringLiteral("sectionHeader"));
        stack->addWidget(header);
        for (const Page page : pages)
            stack->addWidget(makeRow(page));
    }
    stack->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);
    // The rows fade out above the footer while more lie below, so the last one
    // shown reads as the start of the rest rather than as a row cut in half.
    m_fade = new FadeEdge(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitSupportLine(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitSupportLine(); });
    outer->addWidget(makeFooter());

    // The selection, the update badge, keep-awake and the overall status; of the
    // accounts' data the current account's badges (customers awaiting a reply,
    // whose notes can block them, pending bookings and quotes, open gaps) and
    // its auto-reply switch, and every account's part of the overall status.
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects
            & (overallStatusModelAspects | AppModel::Aspect::Selection | AppModel::Aspect::Updates
               | AppModel::Aspect::KeepAwake))
            follow();
    });
    connect(&model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        const AccountRuntime::Aspects current =
            AccountRuntime::Aspect::Conversations | AccountRuntime::Aspect::Customers | AccountRuntime::Aspect::Bookings
            | AccountRuntime::Aspect::Quotes | AccountRuntime::Aspect::Gaps | AccountRuntime::Aspect::Settings;
        if ((aspects & overallStatusAccountAspects) || (id == m_model.currentId() && (aspects & current)))
            follow();
    });
    follow();
}

RowButton *Sidebar::makeRow(Page page)
{
    auto *row = new RowButton(8, 0.09, 0.045);
    row->setObjectName(QStringLiteral("sidebarRow-") + PageCatalogue::name(page));
    row->setAccessibleName(PageCatalogue::title(page));
    row->row()->setContentsMargins(8, 6, 8, 6);
    row->row()->setSpacing(10);
    row->addPart(new IconBadge(PageCatalogue::icon(page), PageCatalogue::tint(page), 24));
    auto *title = new ElidedLabel(PageCatalogue::title(page), 13);
    title->setElideMode(Qt::ElideRight);
    row->addPart(title);
    row->addStretch(4);
    auto *badge = new CountBadge(11, 7, 2);
    badge->setObjectName(QStringLiteral("sidebarBadge"));
    row->addPart(badge);
    m_rows.insert(page, row);
    m_titles.insert(page, title);
    m_badges.insert(page, badge);
    connect(row, &RowButton::clicked, this, [this, page] { m_model.setSelectedPage(page); });
    connect(row, &RowButton::hoverChanged, this, [this, page](bool entering) { setHovered(page, entering); });
    return row;
}

QWidget *Sidebar::makeFooter()
{
    auto *holder = new QWidget(this);
    auto *padding = new QVBoxLayout(holder);
    padding->setContentsMargins(10, 10, 10, 10);
    auto *card = new FooterCard(holder);
    card->setObjectName(QStringLiteral("sidebarFooter"));
    padding->addWidget(card);
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(10);

    auto *support = new QHBoxLayout;
    m_supportLine = support;
    m_supportLink = new SupportLink(tr("喜歡Vorsk？支持開發者"));
    support->addWidget(m_supportLink, 1);
    support->addSpacing(4);
    m_version = new KitButton(QString(), KitButton::Style::Plain);
    m_version->setObjectName(QStringLiteral("versionButton"));
    m_version->setToolTip(tr("檢查更新與更新記錄"));
    connect(m_version, &KitButton::clicked, this, [this] { m_model.setSelectedPage(Page::Updates); });
    support->addWidget(m_version);
    lines->addLayout(support);

    auto *identity = new QHBoxLayout;
    m_identityLine = identity;
    identity->setSpacing(9);
    identity->addWidget(new AppIconView(28));
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(1);
    auto *name = new ElidedLabel(tr("Vorsk"), 12.5, QFont::DemiBold);
    name->setElideMode(Qt::ElideRight);
    nameColumn->addWidget(name);
    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    m_statusDot = new Dot(6, namedColor(NamedColor::Gray));
    statusLine->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    m_status = new ElidedLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_status->setElideMode(Qt::ElideRight);
    m_status->setObjectName(QStringLiteral("sidebarStatus"));
    statusLine->addWidget(m_status, 1);
    nameColumn->addLayout(statusLine);
    identity->addLayout(nameColumn, 1);
    lines->addLayout(identity);

    auto *autoReply = new QHBoxLayout;
    autoReply->addWidget(new TextLabel(tr("AI 自動回覆"), 12));
    autoReply->addStretch(1);
    m_autoReply = new Switch;
    m_autoReply->setObjectName(QStringLiteral("autoReplySwitch"));
    connect(m_autoReply, &Switch::clicked, this, [this](bool on) { m_model.setAutoReply(on); });
    autoReply->addWidget(m_autoReply);
    lines->addLayout(autoReply);

    auto *keepAwake = new QHBoxLayout;
    m_cup = new IconView(QStringLiteral("cup.and.saucer.fill"), 10, namedColor(NamedColor::SecondaryText));
    m_cup->setObjectName(QStringLiteral("keepAwakeIcon"));
    keepAwake->addWidget(m_cup);
    keepAwake->addWidget(new TextLabel(tr("保持喚醒"), 12));
    keepAwake->addStretch(1);
    m_keepAwake = new Switch;
    m_keepAwake->setObjectName(QStringLiteral("keepAwakeSwitch"));
    connect(m_keepAwake, &Switch::clicked, this, [this](bool on) { m_model.setKeepAwake(on); });
    keepAwake->addWidget(m_keepAwake);
    lines->addLayout(keepAwake);
    return holder;
}

void Sidebar::setHovered(Page page, bool entering)
{
    if (entering)
        m_hovered = page;
    else if (m_hovered == page)
        m_hovered.reset();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setHighlighted(m_hovered == it.key());
}

void Sidebar::follow()
{
    const Page selected = m_model.selectedPage().value_or(Page::Overview);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const bool isSelected = it.key() == selected;
        it.value()->setSelected(isSelected);
        m_titles.value(it.key())->setFont(KitFont::font(13, isSelected ? QFont::DemiBold : QFont::Normal));
    }
    const bool updateAvailable = m_model.updateStatus().kind == UpdateStatus::Kind::Available;
    if (AccountRuntime *rt = m_model.currentOrNull()) {
        m_badges.value(Page::Chat)->setCount(rt->awaitingCount());
        m_badges.value(Page::Bookings)->setCount(rt->pendingBookingCount());
        m_badges.value(Page::Quotes)->setCount(rt->pendingQuoteCount());
        m_badges.value(Page::Knowledge)->setCount(rt->openGapCount());
        m_autoReply->setChecked(rt->settings().autoReplyEnabled);
    }
    m_badges.value(Page::Updates)->setText(updateAvailable ? tr("新版") : QString());

    if (updateAvailable) {
        m_version->setText(tr("有新版"));
        m_version->setLabelFont(KitFont::font(10.5, QFont::DemiBold));
        m_version->setLabelColor(namedColor(NamedColor::Orange));
    } else {
        m_version->setText(QStringLiteral("v") + m_model.appVersion());
        m_version->setLabelFont(KitFont::font(10.5));
        m_version->setLabelColor(namedColor(NamedColor::TertiaryText));
    }
    const OverallStatus status = overallStatusOf(m_model);
    m_statusDot->setColor(overallStatusTint(status));
    m_status->setText(overallStatusText(status));
    m_keepAwake->setChecked(m_model.keepAwakeActive());
    m_cup->setColor(m_model.keepAwakeActive() ? Theme::line() : namedColor(NamedColor::SecondaryText));
}

void Sidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitSupportLine();
}

void Sidebar::fitSupportLine()
{
    if (m_fade) {
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        m_fade->setGeometry(0, m_scroll->height() - FadeEdge::depth, m_scroll->width(), FadeEdge::depth);
        m_fade->setVisible(bar->value() < bar->maximum());
        m_fade->raise();
    }
    if (!m_supportLine || !m_identityLine || !m_version || !m_supportLink)
        return;
    // The link and the version share a line while both fit whole; in a narrow
    // column the version moves to the end of the name's line.
    // The column less the footer's padding (10 each side) and the card's (12).
    const int room = width() - dividerWidth - 2 * 10 - 2 * 12;
    const bool fits = m_supportLink->sizeHint().width() + 4 + m_version->sizeHint().width() <= room;
    const bool onSupportLine = m_supportLine->indexOf(m_version) >= 0;
    if (fits == onSupportLine)
        return;
    if (fits) {
        m_identityLine->removeWidget(m_version);
        m_supportLine->addWidget(m_version);
    } else {
        m_supportLine->removeWidget(m_version);
        m_identityLine->addWidget(m_version, 0, Qt::AlignTop);
    }
}

QSize Sidebar::sizeHint() const
{
    return {idealColumnWidth, QWidget::sizeHint().height()};
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::page().resolve());
    painter.fillRect(QRectF(width() - dividerWidth, 0, dividerWidth, height()), Theme::separator().resolve());
}

} // namespace OstrelApp
