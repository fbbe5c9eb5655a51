#include "app/pages/Chat/ChatPage.h"

#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/Chat/ChatThread.h"
#include "app/pages/Chat/CustomerRows.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/UnsavedChanges.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::HandoffRequest;

namespace {

ChatPage::SavePanel &savePanel()
{
    static ChatPage::SavePanel panel;
    return panel;
}

class Fill : public QWidget
{
public:
    Fill(DynamicColor color, QWidget *parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_color.resolve());
    }

private:
    DynamicColor m_color;
};

// One tab of the customer column: its label and, from 1 on, an orange count.
class TabButton : public KitButton
{
public:
    TabButton(const QString &label, QWidget *parent)
        : KitButton(label, KitButton::Style::Plain, parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setBadge(int count)
    {
        m_badge = count;
        update();
    }
    int badge() const { return m_badge; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(KitFont::font(12.5, QFont::DemiBold));
        return QSize(metrics.horizontalAdvance(text()) + 20 + (m_badge > 0 ? 30 : 0), metrics.height() + 10);
    }
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath path;
        path.addRoundedRect(box, 7, 7);
        painter.fillPath(path, isChecked() ? Theme::line().withOpacity(0.14).resolve() : Theme::field().resolve());
        const QFont label = KitFont::font(12.5, isChecked() ? QFont::DemiBold : QFont::Normal);
        const QFontMetricsF metrics(label);
        const qreal textWidth = metrics.horizontalAdvance(text());
        QFont badgeFont = KitFont::font(10.5, QFont::Bold);
        const QFontMetricsF badgeMetrics(badgeFont);
        const QString count = QString::number(m_badge);
        const qreal badgeWidth = m_badge > 0 ? badgeMetrics.horizontalAdvance(count) + 12 : 0;
        const qreal total = textWidth + (m_badge > 0 ? 5 + badgeWidth : 0);
        const qreal x = box.center().x() - total / 2;
        painter.setFont(label);
        painter.setPen(isChecked() ? Theme::line().resolve() : namedColor(NamedColor::PrimaryText).resolve());
        painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (m_badge > 0) {
            const qreal h = badgeMetrics.height() + 2;
            const QRectF capsule(x + textWidth + 5, box.center().y() - h / 2, badgeWidth, h);
            painter.setPen(Qt::NoPen);
            painter.setBrush(namedColor(NamedColor::Orange).resolve());
            painter.drawRoundedRect(capsule, h / 2, h / 2);
            painter.setPen(Qt::white);
            painter.setFont(badgeFont);
            painter.drawText(capsule, Qt::AlignCenter, count);
        }
    }

private:
    int m_badge = 0;
};

// A message search hit.
class HitRow : public ChatRowFrame
{
public:
    HitRow(const Ostrel::MessageHit &hit, const QString &name, bool selected, QWidget *parent)
        : ChatRowFrame(false, parent)
        , m_selected(selected)
    {
        setObjectName(QStringLiteral("messageHit"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 7, 10, 7);
        column->setSpacing(2);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        auto *nameLabel = new TextLabel(name, 12.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this);
        top->addWidget(nameLabel);
        const QString role = hit.role == u"user" ? tr("顧客") : hit.role == u"staff" ? tr("店家") : QStringLiteral("AI");
        top->addWidget(new TextLabel(role, 10.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this));
        top->addStretch(1);
        top->addWidget(new TextLabel(ChatDates::monthDayTime(hit.createdAt), 10.5, QFont::Normal,
                                     namedColor(NamedColor::TertiaryText), this));
        column->addLayout(top);
        auto *text = new TextLabel(hit.text, 12, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
        text->setObjectName(QStringLiteral("hitText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 2 + 2);
        column->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_selected)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, Theme::line().withOpacity(0.12).resolve());
    }

private:
    bool m_selected;
};

QScrollArea *scrollingList(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

void ChatPage::setSavePanel(SavePanel panel)
{
    savePanel() = std::move(panel);
}

ChatPage::ChatPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-chat"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // ---- customer column ----
    auto *column = new Fill(Theme::card(), this);
    column->setObjectName(QStringLiteral("customerColumn"));
    column->setFixedWidth(columnWidth);
    m_columnLayout = new QVBoxLayout(column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    auto *header = new QWidget(column);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 18, 14, 10);
    headerLayout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new TextLabel(tr("客服對話"), 18, QFont::Bold, namedColor(NamedColor::PrimaryText), header));
    titleRow->addStretch(1);
    m_export = new KitButton(QString(), KitButton::Style::Borderless, header);
    m_export->setObjectName(QStringLiteral("exportMenu"));
    m_export->setSymbol(QStringLiteral("square.and.arrow.up"));
    m_export->setToolTip(tr("匯出對話"));
    // Not the page's first keyboard stop: the page opens without a ring on a header icon.
    m_export->setFocusPolicy(Qt::ClickFocus);
    m_exportMenu = new QMenu(m_export);
    m_exportMenu->setObjectName(QStringLiteral("exportEntries"));
    connect(m_exportMenu, &QMenu::aboutToShow, this, &ChatPage::fillExportMenu);
    connect(m_export, &KitButton::clicked, this, [this] {
        m_exportMenu->popup(m_export->mapToGlobal(m_export->rect().bottomLeft()));
    });
    titleRow->addWidget(m_export);
    auto *refresh = new KitButton(QString(), KitButton::Style::Borderless, header);
    refresh->setObjectName(QStringLiteral("refreshConversations"));
    refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    refresh->setToolTip(tr("重新整理"));
    refresh->setFocusPolicy(Qt::ClickFocus);
    connect(refresh, &KitButton::clicked, this, [this] { m_model.current().reloadConversations(); });
    titleRow->addWidget(refresh);
    headerLayout->addLayout(titleRow);

    m_accountSwitch = new SegmentedControl({}, header);
    m_accountSwitch->setObjectName(QStringLiteral("allAccountsSwitch"));
    connect(m_accountSwitch, &SegmentedControl::activated, this, [this](int index) { setAllAccounts(index == 1); });
    headerLayout->addWidget(m_accountSwitch);

    headerLayout->addWidget(buildTabs());

    auto *search = new FilledPanel(Theme::field(), 8, header);
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(10, 7, 10, 7);
    searchRow->setSpacing(6);
    searchRow->addWidget(new IconView(QStringLiteral("magnifyingglass"), 12, namedColor(NamedColor::SecondaryText), search));
    m_searchField = new QLineEdit(search);
    m_searchField->setObjectName(QStringLiteral("chatSearch"));
    m_searchField->setFrame(false);
    m_searchField->setFont(KitFont::font(13));
    m_searchField->setPlaceholderText(tr("搜尋顧客、標籤或對話內容"));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_searchField, &QLineEdit::textEdited, this, &ChatPage::setSearch);
    searchRow->addWidget(m_searchField, 1);
    m_clearSearch = new KitButton(QString(), KitButton::Style::Plain, search);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setSymbol(QStringLiteral("xmark.circle.fill"));
    m_clearSearch->setLabelColor(namedColor(NamedColor::SecondaryText));
    m_clearSearch->hide();
    connect(m_clearSearch, &KitButton::clicked, this, [this] { setSearch(QString()); });
    searchRow->addWidget(m_clearSearch);
    headerLayout->addWidget(search);
    m_columnLayout->addWidget(header);

    m_listHolder = new QWidget(column);
    m_listLayout = new QVBoxLayout(m_listHolder);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_columnLayout->addWidget(m_listHolder, 1);
    row->addWidget(column);

    auto *separator = new Fill(Theme::separator(), this);
    separator->setFixedWidth(1);
    row->addWidget(separator);

    m_detail = new Fill(Theme::chatBackground(), this);
    m_detail->setObjectName(QStringLiteral("chatDetail"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_detail, 1);

    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Accounts | AppModel::Aspect::AccountData | AppModel::Aspect::Selection))
            followModel();
    });
    followModel();
    if (AccountRuntime *rt = model.currentOrNull())
        rt->reloadConversations();
}

QWidget *ChatPage::buildTabs()
{
    auto *tabs = new QWidget;
    auto *row = new QHBoxLayout(tabs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *all = new TabButton(tr("全部對話"), tabs);
    all->setObjectName(QStringLiteral("tabAll"));
    auto *handoff = new TabButton(tr("待處理轉人工"), tabs);
    handoff->setObjectName(QStringLiteral("tabHandoff"));
    connect(all, &KitButton::clicked, this, [this] { setTab(ChatTab::All); });
    connect(handoff, &KitButton::clicked, this, [this] { setTab(ChatTab::Handoff); });
    row->addWidget(all, 1);
    row->addWidget(handoff, 1);
    m_allTab = all;
    m_handoffTab = handoff;
    return tabs;
}

bool ChatPage::showAll() const
{
    return m_allAccounts && m_model.runtimes().size() > 1;
}

int ChatPage::handoffBadge() const
{
    if (showAll())
        return int(m_model.totalOpenHandoffs());
    return int(m_model.current().handoffRequests().size());
}

void ChatPage::setSearch(const QString &text)
{
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    if (m_search == text)
        return;
    m_search = text;
    m_clearSearch->setVisible(!m_search.isEmpty());
    rebuildList();
}

void ChatPage::setAllAccounts(bool on)
{
    if (m_allAccounts == on)
        return;
    m_allAccounts = on;
    followModel();
}

void ChatPage::setTab(ChatTab tab)
{
    m_tab = tab;
    followModel();
}

QWidget *ChatPage::listWidget() const
{
    return m_list;
}

bool ChatPage::contains(const QString &text) const
{
    // Case-insensitive, with the whole search text as typed.
    return text.contains(m_search, Qt::CaseInsensitive);
}

void ChatPage::followModel()
{
    if (!m_model.currentOrNull())
        return;
    rebuildColumnHeader();
    rebuildList();
    rebuildDetail();
}

void ChatPage::rebuildColumnHeader()
{
    const bool several = m_model.runtimes().size() >= 2;
    m_accountSwitch->setVisible(several);
    if (several) {
        m_accountSwitch->setSegments({m_model.current().account().name, tr("所有帳號")});
        m_accountSwitch->setCurrentIndex(m_allAccounts ? 1 : 0);
    }
    static_cast<TabButton *>(m_allTab)->setChecked(m_tab == ChatTab::All);
    static_cast<TabButton *>(m_handoffTab)->setChecked(m_tab == ChatTab::Handoff);
    static_cast<TabButton *>(m_handoffTab)->setBadge(handoffBadge());
}

void ChatPage::rebuildList()
{
    const int keptScroll = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    if (m_list) {
        m_listLayout->removeWidget(m_list);
        m_list->deleteLater();
        m_list = nullptr;
        m_scroll = nullptr;
    }
    const QString currentId = m_model.currentId();
    const std::optional<QString> selected = m_model.selectedChatUser();
    AccountRuntime &current = m_model.current();
    const bool all = showAll();

    auto column = [](int top) {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(8, top, 8, 8);
        layout->setSpacing(2);
        return std::pair{content, layout};
    };
    auto emptyState = [this](QWidget *state) {
        // Natural height under the header, nothing stretching to the column's bottom.
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(state);
        layout->addStretch(1);
        m_list = holder;
        m_listLayout->addWidget(holder);
    };
    auto place = [this, keptScroll](QWidget *content) {
        m_scroll = scrollingList(content);
        m_scroll->setObjectName(QStringLiteral("chatList"));
        m_list = m_scroll;
        m_listLayout->addWidget(m_scroll);
        m_scroll->verticalScrollBar()->setValue(keptScroll);
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatPage::fetchVisibleProfiles);
        QTimer::singleShot(0, this, &ChatPage::fetchVisibleProfiles);
    };

    if (m_tab == ChatTab::Handoff) {
        QList<std::pair<QString, HandoffRequest>> items;
        if (all) {
            items = m_model.allHandoffRequests();
        } else {
            for (const HandoffRequest &request : current.handoffRequests())
                items.append({currentId, request});
        }
        QList<std::pair<QString, HandoffRequest>> passing;
        for (const auto &item : items) {
            AccountRuntime *rt = m_model.runtime(item.first);
            if (!rt)
                rt = &current;
            if (m_search.isEmpty() || contains(rt->customerName(item.second.userId)) || contains(item.second.question))
                passing.append(item);
        }
        if (passing.isEmpty()) {
            auto *state = m_search.isEmpty()
                              ? new EmptyState(QStringLiteral("checkmark.seal.fill"), tr("沒有待處理的轉人工"),
                                               tr("顧客要求專人、按了「轉接專人」或預約要改期時，會出現在這裡，直到你標記已處理。"))
                              : new EmptyState(QStringLiteral("checkmark.seal.fill"), tr("找不到符合的請求"));
            state->setObjectName(QStringLiteral("handoffEmpty"));
            emptyState(state);
            return;
        }
        auto [content, layout] = column(0);
        auto *caption = new TextLabel(tr("最早提出的排在最上面"), 11, QFont::Normal, namedColor(NamedColor::TertiaryText),
                                      content);
        caption->setContentsMargins(10, 2, 10, 0);
        layout->addWidget(caption);
        for (const auto &[accountId, request] : passing) {
            AccountRuntime *rt = m_model.runtime(accountId);
            if (!rt)
                rt = &current;
            const QString user = request.userId;
            const QString account = accountId;
            auto *handoffRow = new HandoffRow(
                request, rt->customerName(user), rt->staffReplied(request),
                selected == user && accountId == currentId, all ? rt : nullptr,
                [this, user, account] { m_model.resolveHandoff(user, account); }, content);
            connect(handoffRow, &ChatRowFrame::clicked, this, [this, account, user] { open(account, user); });
            layout->addWidget(handoffRow);
        }
        layout->addStretch(1);
        place(content);
        return;
    }

    if (m_search.size() >= 2) {
        const QList<Ostrel::MessageHit> hits = current.store()->searchMessages(m_search, messageHitLimit);
        if (!hits.isEmpty()) {
            auto [content, layout] = column(0);
            auto *caption = new TextLabel(tr("對話內容符合 %1 則").arg(hits.size()), 11, QFont::DemiBold,
                                          namedColor(NamedColor::SecondaryText), content);
            caption->setObjectName(QStringLiteral("hitCaption"));
            caption->setContentsMargins(12, 4, 12, 0);
            layout->addWidget(caption);
            for (const Ostrel::MessageHit &hit : hits) {
                auto *hitRow = new HitRow(hit, current.customerName(hit.userId), selected == hit.userId, content);
                const QString user = hit.userId;
                // Opens the customer in the current account, leaving search and tab as they are.
                connect(hitRow, &ChatRowFrame::clicked, this, [this, user] { m_model.setSelectedChatUser(user); });
                layout->addWidget(hitRow);
            }
            layout->addStretch(1);
            place(content);
            return;
        }
    }

    const QList<AccountRuntime::ConversationSummary> source =
        all ? m_model.allConversationSummaries() : current.conversationSummaries();
    QList<AccountRuntime::ConversationSummary> filtered;
    for (const auto &summary : source) {
        if (m_search.isEmpty() || contains(summary.name) || contains(summary.lastText)
            || std::any_of(summary.tags.cbegin(), summary.tags.cend(), [this](const QString &t) { return contains(t); }))
            filtered.append(summary);
    }
    if (filtered.isEmpty()) {
        auto *state = new EmptyState(QStringLiteral("person.2"), m_search.isEmpty() ? tr("還沒有對話") : tr("找不到符合的顧客"));
        state->setObjectName(QStringLiteral("customersEmpty"));
        emptyState(state);
        return;
    }
    auto [content, layout] = column(0);
    for (const auto &summary : filtered) {
        auto *customerRow = new CustomerRow(summary, selected == summary.userId && summary.accountId == currentId,
                                            all ? m_model.runtime(summary.accountId) : nullptr, content);
        const QString account = summary.accountId;
        const QString user = summary.userId;
        connect(customerRow, &ChatRowFrame::clicked, this, [this, account, user] { open(account, user); });
        layout->addWidget(customerRow);
    }
    layout->addStretch(1);
    place(content);
}

void ChatPage::fetchVisibleProfiles()
{
    if (!m_scroll || m_tab != ChatTab::All)
        return;
    const QRect visible = m_scroll->viewport()->rect();
    const QString currentId = m_model.currentId();
    for (auto *row : m_scroll->widget()->findChildren<CustomerRow *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect at(row->mapTo(m_scroll->viewport(), QPoint()), row->size());
        // Only rows in view, and only of the current account, ask LINE for a name.
        if (at.intersects(visible) && row->summary().accountId == currentId)
            m_model.fetchProfileIfNeeded(row->summary().userId);
    }
}

void ChatPage::open(const QString &accountId, const QString &userId)
{
    // Making an account current clears the selection: the customer comes after.
    if (!UnsavedChanges::switchAccount(m_model, accountId, window()))
        return;
    m_model.setSelectedChatUser(userId);
}

void ChatPage::rebuildDetail()
{
    const std::optional<QString> user = m_model.selectedChatUser();
    std::optional<std::pair<QString, QString>> wanted;
    if (user)
        wanted = std::pair{m_model.current().id(), *user};
    if (wanted == m_shown && (m_thread || m_placeholder))
        return;
    m_shown = wanted;
    if (m_thread) {
        m_detailLayout->removeWidget(m_thread);
        m_thread->deleteLater();
        m_thread = nullptr;
    }
    if (m_placeholder) {
        m_detailLayout->removeWidget(m_placeholder);
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    if (wanted) {
        // A new thread for each customer: its composer starts afresh.
        m_thread = new ChatThread(m_model, wanted->second, m_detail);
        m_detailLayout->addWidget(m_thread);
        return;
    }
    auto *state = new EmptyState(QStringLiteral("bubble.left.and.bubble.right"), tr("選擇一位顧客"),
                                 tr("左側會列出傳過訊息的顧客。點選後可以查看完整對話，並直接在下方回覆。"));
    state->setObjectName(QStringLiteral("chatPlaceholder"));
    m_placeholder = state;
    m_detailLayout->addWidget(state, 0, Qt::AlignVCenter);
}

void ChatPage::fillExportMenu()
{
    m_exportMenu->clear();
    m_exportMenu->addAction(tr("匯出全部對話（CSV）"), this, [this] { exportConversations(std::nullopt); });
    if (const auto user = m_model.selectedChatUser()) {
        const QString name = m_model.current().customerName(*user);
        m_exportMenu->addAction(tr("匯出「") + name + tr("」的對話"), this,
                                [this, user] { exportConversations(*user); });
    }
}

void ChatPage::exportConversations(const std::optional<QString> &userId)
{
    const QString suggested = m_model.suggestedExportName(userId);
    std::optional<QString> path;
    if (savePanel()) {
        path = savePanel()(suggested);
    } else {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString chosen = QFileDialog::getSaveFileName(this, tr("匯出對話"), dir + u'/' + suggested,
                                                            QStringLiteral("CSV (*.csv)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (path)
        (void)m_model.exportConversations(userId, *path);
}

} // namespace OstrelApp
