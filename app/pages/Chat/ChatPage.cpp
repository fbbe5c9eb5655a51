#include "app/pages/Chat/ChatPage.h"

#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/Chat/ChatThread.h"
#include "app/pages/Chat/ChatListViews.h"
#include "app/model/CustomerListModel.h"
#include "app/model/HandoffListModel.h"
#include "app/model/MessageHitModel.h"
#include "app/ui/EmptyState.h"
#include "app/ui/FillWidget.h"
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
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using Ostrel::HandoffRequest;
using Ostrel::MessageHit;

namespace {

ChatPage::SavePanel &savePanel()
{
    static ChatPage::SavePanel panel;
    return panel;
}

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
    auto *column = new FillWidget(Theme::card(), this);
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
    m_export->setAccessibleName(tr("匯出對話"));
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
    refresh->setAccessibleName(tr("重新整理對話"));
    connect(refresh, &KitButton::clicked, this, [this] {
        if (AccountRuntime *rt = m_model.currentOrNull())
            rt->reloadConversations();
        if (m_search.size() >= 2)
            startSearch();
    });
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
    m_searchField->setAccessibleName(tr("搜尋顧客、標籤或對話內容"));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_searchField, &QLineEdit::textEdited, this, &ChatPage::setSearch);
    searchRow->addWidget(m_searchField, 1);
    m_clearSearch = new KitButton(QString(), KitButton::Style::Plain, search);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setSymbol(QStringLiteral("xmark.circle.fill"));
    m_clearSearch->setLabelColor(namedColor(NamedColor::SecondaryText));
    m_clearSearch->setToolTip(tr("清除搜尋"));
    m_clearSearch->setAccessibleName(tr("清除搜尋"));
    m_clearSearch->hide();
    connect(m_clearSearch, &KitButton::clicked, this, [this] {
        setSearch(QString());
        m_searchField->setFocus();
    });
    searchRow->addWidget(m_clearSearch);
    headerLayout->addWidget(search);
    m_columnLayout->addWidget(header);

    m_caption = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::TertiaryText), column);
    m_caption->setObjectName(QStringLiteral("listCaption"));
    m_caption->setContentsMargins(18, 2, 18, 2);
    m_columnLayout->addWidget(m_caption);

    // ---- the lists ----
    m_customers = new CustomerListModel(model, this);
    m_handoffs = new HandoffListModel(model, this);
    m_hits = new MessageHitModel(model, this);
    m_lists = new QStackedWidget(column);
    m_lists->setObjectName(QStringLiteral("chatLists"));
    auto makeView = [this](const QString &name, QAbstractItemModel *source, ChatRowDelegate *delegate,
                           const QString &accessible) {
        auto *view = new ChatListView(m_lists);
        view->setObjectName(name);
        view->setModel(source);
        view->setItemDelegate(delegate);
        view->setAccessibleName(accessible);
        connect(view, &ChatListView::rowsShown, this, &ChatPage::fetchVisibleProfiles);
        m_lists->addWidget(view);
        return view;
    };
    m_customerView = makeView(QStringLiteral("customerList"), m_customers, new CustomerRowDelegate(this), tr("顧客"));
    auto *handoffDelegate = new HandoffRowDelegate(this);
    m_handoffView = makeView(QStringLiteral("handoffList"), m_handoffs, handoffDelegate, tr("待處理轉人工"));
    m_handoffView->setAccessibleDescription(tr("按 Enter 開啟對話，按空白鍵標記已處理"));
    m_hitView = makeView(QStringLiteral("hitList"), m_hits, new HitRowDelegate(this), tr("對話內容搜尋結果"));
    // Rows of customers and requests open their customer (and account); a hit
    // opens its customer in the current account, leaving search and tab alone.
    for (ChatListView *view : {m_customerView, m_handoffView}) {
        connect(view, &ChatListView::opened, this, [this](const QModelIndex &index) {
            open(index.data(CustomerListModel::AccountIdRole).toString(),
                 index.data(CustomerListModel::UserIdRole).toString());
        });
    }
    connect(m_hitView, &ChatListView::opened, this, [this](const QModelIndex &index) {
        m_model.setSelectedChatUser(index.data(MessageHitModel::UserIdRole).toString());
    });
    auto resolve = [this](const QModelIndex &index) {
        m_model.resolveHandoff(index.data(HandoffListModel::UserIdRole).toString(),
                               index.data(HandoffListModel::AccountIdRole).toString());
    };
    m_handoffView->setRowButton([](const QRect &rowRect) { return HandoffRowDelegate::resolveBox(rowRect); });
    connect(m_handoffView, &ChatListView::resolveRequested, this, resolve);

    m_customersEmpty = emptyState(QStringLiteral("person.2"), QString(), QString());
    m_customersEmpty->setObjectName(QStringLiteral("customersEmpty"));
    m_handoffEmpty = emptyState(QStringLiteral("checkmark.seal.fill"), QString(), QString());
    m_handoffEmpty->setObjectName(QStringLiteral("handoffEmpty"));
    for (QAbstractItemModel *source : std::initializer_list<QAbstractItemModel *>{m_customers, m_handoffs, m_hits}) {
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(source, signal, this, &ChatPage::showList);
        connect(source, &QAbstractItemModel::rowsMoved, this, &ChatPage::selectOpenRow);
    }
    m_columnLayout->addWidget(m_lists, 1);
    row->addWidget(column);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(searchPause);
    connect(m_searchTimer, &QTimer::timeout, this, &ChatPage::startSearch);

    auto *separator = new FillWidget(Theme::separator(), this);
    separator->setFixedWidth(1);
    row->addWidget(separator);

    m_detail = new FillWidget(Theme::chatBackground(), this);
    m_detail->setObjectName(QStringLiteral("chatDetail"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_detail, 1);

    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Accounts | AppModel::Aspect::Selection))
            followModel();
    });
    // The tab's count, the switch's name: this account's (every account's in
    // all-accounts mode) requests and name only.
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (!(aspects & (AccountRuntime::Aspect::Conversations | AccountRuntime::Aspect::Account)))
            return;
        if (showAll() || accountId == m_model.currentId())
            rebuildColumnHeader();
        // New messages may be new hits.
        if (accountId == m_model.currentId() && (aspects & AccountRuntime::Aspect::Conversations)
            && m_search.size() >= 2 && m_tab == ChatTab::All)
            m_searchTimer->start();
    });
    followModel();
    if (AccountRuntime *rt = model.currentOrNull())
        rt->reloadConversations();
}

QWidget *ChatPage::emptyState(const QString &symbol, const QString &title, const QString &text)
{
    // Natural height under the header, nothing stretching to the column's bottom.
    auto *holder = new QWidget(m_lists);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *state = new EmptyState(symbol, title, std::optional<QString>(text), holder);
    layout->addWidget(state);
    layout->addStretch(1);
    m_lists->addWidget(holder);
    return holder;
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

bool ChatPage::searchPending() const
{
    return m_searchTimer->isActive() || m_searchesOut > 0;
}

void ChatPage::setSearch(const QString &text)
{
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    if (m_search == text)
        return;
    m_search = text;
    m_clearSearch->setVisible(!m_search.isEmpty());
    // The lists of customers and requests filter at once (they are in memory);
    // the message search waits for a pause in typing.
    m_customers->setFilter(m_search);
    m_handoffs->setFilter(m_search);
    ++m_searchGeneration; // an answer still on its way is for an older text
    m_hits->setHits(m_model.currentId(), {});
    if (m_search.size() >= 2)
        m_searchTimer->start();
    else
        m_searchTimer->stop();
    showList();
}

void ChatPage::startSearch()
{
    m_searchTimer->stop();
    if (m_search.size() < 2 || !m_model.currentOrNull())
        return;
    const quint64 generation = ++m_searchGeneration;
    const QString accountId = m_model.currentId();
    ++m_searchesOut;
    QCoro::connect(m_model.searchMessages(accountId, m_search, messageHitLimit), this,
                   [this, generation, accountId](QList<MessageHit> found) {
                       --m_searchesOut;
                       // Only the newest search's answer is shown.
                       if (generation != m_searchGeneration)
                           return;
                       if (accountId != m_model.currentId())
                           return;
                       m_hits->setHits(accountId, std::move(found));
                       showList();
                   });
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
    return m_lists->currentWidget();
}

void ChatPage::followModel()
{
    if (!m_model.currentOrNull())
        return;
    const QString currentId = m_model.currentId();
    const bool all = showAll();
    if (m_hits->accountId() != currentId) {
        ++m_searchGeneration;
        m_hits->setHits(currentId, {});
        if (m_search.size() >= 2)
            m_searchTimer->start();
    }
    m_customers->setScope(currentId, all);
    m_handoffs->setScope(currentId, all);
    rebuildColumnHeader();
    showList();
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

void ChatPage::showList()
{
    auto setEmpty = [](QWidget *holder, const QString &title, const QString &text) {
        auto *state = holder->findChild<EmptyState *>();
        state->titleLabel()->setText(title);
        state->messageLabel()->setText(text);
        state->messageLabel()->setVisible(!text.isEmpty());
    };
    QWidget *shown = nullptr;
    QString caption;
    if (m_tab == ChatTab::Handoff) {
        if (m_handoffs->rowCount() == 0) {
            setEmpty(m_handoffEmpty, m_search.isEmpty() ? tr("沒有待處理的轉人工") : tr("找不到符合的請求"),
                     m_search.isEmpty()
                         ? tr("顧客要求專人、按了「轉接專人」或預約要改期時，會出現在這裡，直到你標記已處理。")
                         : QString());
            shown = m_handoffEmpty;
        } else {
            shown = m_handoffView;
            caption = tr("最早提出的排在最上面");
        }
    } else if (m_search.size() >= 2 && m_hits->rowCount() > 0) {
        shown = m_hitView;
        caption = tr("對話內容符合 %1 則").arg(m_hits->rowCount());
    } else if (m_customers->rowCount() == 0) {
        setEmpty(m_customersEmpty, m_search.isEmpty() ? tr("還沒有對話") : tr("找不到符合的顧客"), QString());
        shown = m_customersEmpty;
    } else {
        shown = m_customerView;
    }
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
    if (m_lists->currentWidget() != shown) {
        const bool hadFocus = m_lists->currentWidget() && m_lists->currentWidget()->hasFocus();
        m_lists->setCurrentWidget(shown);
        if (hadFocus)
            shown->setFocus();
    }
    selectOpenRow();
}

void ChatPage::selectOpenRow()
{
    // The open customer's row is the selected one, in whichever list shows it.
    const std::optional<QString> user = m_model.selectedChatUser();
    const QString currentId = m_model.currentId();
    auto select = [&](ChatListView *view, auto *source, bool byAccount) {
        QModelIndex wanted;
        if (user) {
            for (int row = 0; row < source->rowCount(); ++row) {
                const QModelIndex index = source->index(row);
                if (index.data(CustomerListModel::UserIdRole).toString() == *user
                    && (!byAccount || index.data(CustomerListModel::AccountIdRole).toString() == currentId)) {
                    wanted = index;
                    break;
                }
            }
        }
        if (wanted.isValid()) {
            if (view->selectionModel()->currentIndex() != wanted || !view->selectionModel()->isSelected(wanted))
                view->selectRow(wanted);
        } else {
            view->selectionModel()->clearSelection();
        }
    };
    select(m_customerView, m_customers, true);
    select(m_handoffView, m_handoffs, true);
    select(m_hitView, m_hits, false);
}

void ChatPage::fetchVisibleProfiles()
{
    if (m_tab != ChatTab::All || m_lists->currentWidget() != m_customerView)
        return;
    const QString currentId = m_model.currentId();
    for (const QModelIndex &index : m_customerView->visibleRows()) {
        // Only rows of the current account ask LINE for a name.
        if (index.data(CustomerListModel::AccountIdRole).toString() == currentId)
            m_model.fetchProfileIfNeeded(index.data(CustomerListModel::UserIdRole).toString(), currentId);
    }
}

void ChatPage::open(const QString &accountId, const QString &userId)
{
    // Making an account current clears the selection: the customer comes after.
    UnsavedChanges::switchAccount(m_model, accountId, window(), this,
                                  [this, userId] { m_model.setSelectedChatUser(userId); });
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
    const QString accountId = m_model.currentId();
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
    if (!path)
        return;
    m_export->setEnabled(false);
    QCoro::connect(m_model.exportConversations(userId, *path, accountId), this,
                   [this](std::optional<QString> failure) {
                       m_export->setEnabled(true);
                       m_export->setToolTip(failure ? tr("匯出失敗：") + *failure : tr("匯出對話"));
                       Q_EMIT exportFinished(failure);
                   });
}

} // namespace OstrelApp
