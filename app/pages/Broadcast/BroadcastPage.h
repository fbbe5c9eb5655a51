#pragma once

// The broadcasts of the current account: the quota card, the friends card, the
// list of every broadcast with its status, summary, the progress of a send under
// way and the actions its status allows, and the editor, recipients and
// statistics sheets. The page
// follows the current account; what it shows is the account runtime's published
// state, so a send started here goes on and shows again after the page was left
// or another account was looked at. Every action names the account the page
// showed when it was pressed and acts on the broadcast as the runtime holds it.

#include "app/model/AppModel.h"
#include "app/pages/Broadcast/BroadcastEditor.h"
#include "app/pages/Broadcast/BroadcastRecipientsSheet.h"
#include "app/pages/Broadcast/BroadcastStatsSheet.h"
#include "app/ui/PageScaffold.h"

#include <QHash>
#include <QPointer>

#include <optional>

class QVBoxLayout;

namespace OstrelApp {

class BroadcastEditor;
class BroadcastRecipientsSheet;
class BroadcastRow;
class Callout;
class Card;
class FriendsInsightCard;
class KitButton;
class QuotaCard;
class TextLabel;

class BroadcastPage final : public PageScaffold
{
    Q_OBJECT

public:
    explicit BroadcastPage(AppModel &model, QWidget *parent = nullptr);
    ~BroadcastPage() override;

    const QString &accountId() const { return m_accountId; }
    bool isRefreshing() const { return m_refreshing; }
    const std::optional<QString> &message() const { return m_message; }

    Callout *accountNote() const { return m_accountNote; }
    QuotaCard *quotaCard() const { return m_quota; }
    // The friends card of the account shown; none without an account.
    FriendsInsightCard *friendsCard() const { return m_friends; }
    Callout *messageNote() const { return m_messageNote; }
    TextLabel *countLabel() const { return m_count; }
    KitButton *newButton() const { return m_new; }
    Card *emptyCard() const { return m_empty; }
    // The rows in list order, and one by broadcast id.
    QList<BroadcastRow *> rows() const;
    BroadcastRow *row(const QString &broadcastId) const { return m_rows.value(broadcastId); }
    BroadcastEditor *editor() const { return m_editor; }
    BroadcastRecipientsSheet *recipientsSheet() const { return m_recipients; }
    BroadcastStatsSheet *statsSheet() const { return m_stats; }

    // The page's actions (also the rows' buttons).
    void refreshContext();
    BroadcastEditor *openEditor(const Ostrel::Broadcast &broadcast);
    void newBroadcast();
    void act(int action, const QString &broadcastId);

private:
    void followAccount();
    void placeFriendsCard();
    void refresh();
    std::optional<Ostrel::Broadcast> stored(const QString &id) const;
    QCoro::Task<> start(Ostrel::Broadcast broadcast, bool resume);
    QCoro::Task<> remove(Ostrel::Broadcast broadcast);
    QCoro::Task<> report(QCoro::Task<std::optional<QString>> write);
    QCoro::Task<> runRefresh();

    AppModel &m_model;
    QString m_accountId;
    bool m_refreshing = false;
    quint64 m_refreshGeneration = 0;
    std::optional<QString> m_message;
    Callout *m_accountNote = nullptr;
    QuotaCard *m_quota = nullptr;
    FriendsInsightCard *m_friends = nullptr;
    Callout *m_messageNote = nullptr;
    TextLabel *m_count = nullptr;
    KitButton *m_new = nullptr;
    Card *m_empty = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QHash<QString, BroadcastRow *> m_rows;
    QPointer<BroadcastEditor> m_editor;
    QPointer<BroadcastRecipientsSheet> m_recipients;
    QPointer<BroadcastStatsSheet> m_stats;
};

} // namespace OstrelApp
