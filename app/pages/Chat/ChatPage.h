#pragma once

// The conversations page: on the left a customer column (title, export menu,
// refresh, the all-accounts switch, the two tabs, a search field and one list:
// customers, message search hits or open requests for staff), on the right the
// selected customer's conversation or a placeholder. The page owns only its
// search text, its switch and its tab; which customer is open is the model's.
//
// The lists are models (CustomerListModel, HandoffListModel, MessageHitModel)
// shown through ChatListViews; the models hear of the accounts they show and
// change row by row. The message search waits for a pause in typing
// (`searchPause`), runs off the GUI thread (AppModel::searchMessages) and keeps
// only the answer of the newest search. Profiles are asked for as rows come
// into view; the model keeps them from being asked twice.

#include "app/pages/Chat/ChatThread.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class ChatListView;
class CustomerListModel;
class HandoffListModel;
class KitButton;
class MessageHitModel;
class SegmentedControl;
class TextLabel;

class ChatPage : public QWidget
{
    Q_OBJECT

public:
    enum class ChatTab { All, Handoff };
    static constexpr int columnWidth = 290;
    static constexpr int messageHitLimit = 200;
    // The pause in typing after which the message search runs.
    static constexpr int searchPause = 250;

    explicit ChatPage(AppModel &model, QWidget *parent = nullptr);

    const QString &search() const { return m_search; }
    void setSearch(const QString &text);
    bool allAccounts() const { return m_allAccounts; }
    void setAllAccounts(bool on);
    ChatTab tab() const { return m_tab; }
    void setTab(ChatTab tab);
    // All-accounts mode: the switch is on and there is more than one account.
    bool showAll() const;
    int handoffBadge() const;

    ChatThread *thread() const { return m_thread; }
    // The list shown: customers, hits or requests (an empty state shows none).
    QWidget *listWidget() const;
    ChatListView *customerList() const { return m_customerView; }
    ChatListView *handoffList() const { return m_handoffView; }
    ChatListView *hitList() const { return m_hitView; }
    CustomerListModel *customers() const { return m_customers; }
    HandoffListModel *handoffs() const { return m_handoffs; }
    MessageHitModel *hits() const { return m_hits; }
    // The generation of the newest message search (tests).
    quint64 searchGeneration() const { return m_searchGeneration; }
    bool searchPending() const;
    // Message searches asked of the model whose answer has not come back (tests).
    int searchesOut() const { return m_searchesOut; }
    // The export's save panel; tests answer it (none: cancelled).
    using SavePanel = std::function<std::optional<QString>(const QString &suggestedName)>;
    static void setSavePanel(SavePanel panel);
    // Runs off the GUI thread; `exportFinished` tells its outcome.
    void exportConversations(const std::optional<QString> &userId);
    // The export menu's entries as they are at this moment.
    void fillExportMenu();
    QMenu *exportMenu() const { return m_exportMenu; }

Q_SIGNALS:
    // Nothing on success, else the failure text (also shown under the title).
    void exportFinished(const std::optional<QString> &failure);

private:
    void followModel();
    void rebuildColumnHeader();
    void showList();
    void selectOpenRow();
    void rebuildDetail();
    void open(const QString &accountId, const QString &userId);
    void fetchVisibleProfiles();
    void startSearch();
    QWidget *buildTabs();
    QWidget *emptyState(const QString &symbol, const QString &title, const QString &text);

    AppModel &m_model;
    QString m_search;
    bool m_allAccounts = false;
    ChatTab m_tab = ChatTab::All;

    QVBoxLayout *m_columnLayout;
    SegmentedControl *m_accountSwitch;
    KitButton *m_allTab;
    KitButton *m_handoffTab;
    QLineEdit *m_searchField;
    KitButton *m_clearSearch;
    KitButton *m_export;
    QMenu *m_exportMenu;
    QStackedWidget *m_lists;
    TextLabel *m_caption;
    CustomerListModel *m_customers;
    HandoffListModel *m_handoffs;
    MessageHitModel *m_hits;
    ChatListView *m_customerView;
    ChatListView *m_handoffView;
    ChatListView *m_hitView;
    QWidget *m_customersEmpty;
    QWidget *m_handoffEmpty;
    QTimer *m_searchTimer;
    quint64 m_searchGeneration = 0;
    int m_searchesOut = 0; // searches whose answer has not come back
    QWidget *m_detail;
    QVBoxLayout *m_detailLayout;
    QPointer<ChatThread> m_thread;
    QWidget *m_placeholder = nullptr;
    // What the detail area shows: account and customer.
    std::optional<std::pair<QString, QString>> m_shown;
};

} // namespace OstrelApp
