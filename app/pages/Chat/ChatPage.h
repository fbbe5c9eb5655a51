#pragma once

// The conversations page: on the left a customer column (title, export menu,
// refresh, the all-accounts switch, the two tabs, a search field and one list:
// customers, message search hits or open requests for staff), on the right the
// selected customer's conversation or a placeholder. The page owns only its
// search text, its switch and its tab; which customer is open is the model's.

#include "app/pages/Chat/ChatThread.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QMenu;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class KitButton;
class SegmentedControl;

class ChatPage : public QWidget
{
    Q_OBJECT

public:
    enum class ChatTab { All, Handoff };
    static constexpr int columnWidth = 290;
    static constexpr int messageHitLimit = 200;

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
    QWidget *listWidget() const;
    // The export's save panel; tests answer it (none: cancelled).
    using SavePanel = std::function<std::optional<QString>(const QString &suggestedName)>;
    static void setSavePanel(SavePanel panel);
    void exportConversations(const std::optional<QString> &userId);
    // The export menu's entries as they are at this moment.
    void fillExportMenu();
    QMenu *exportMenu() const { return m_exportMenu; }

private:
    void followModel();
    void rebuildColumnHeader();
    void rebuildList();
    void rebuildDetail();
    void open(const QString &accountId, const QString &userId);
    void fetchVisibleProfiles();
    QWidget *buildTabs();
    bool contains(const QString &text) const;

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
    QWidget *m_listHolder;
    QVBoxLayout *m_listLayout;
    QWidget *m_list = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_detail;
    QVBoxLayout *m_detailLayout;
    QPointer<ChatThread> m_thread;
    QWidget *m_placeholder = nullptr;
    // What the detail area shows: account and customer.
    std::optional<std::pair<QString, QString>> m_shown;
};

} // namespace OstrelApp
