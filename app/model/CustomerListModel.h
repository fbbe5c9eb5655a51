#pragma once

// The conversations page's customer list: one row per customer with messages,
// newest first, of one account or (all-accounts mode) of every account, held to
// the search text (name, last message or a tag containing it, ignoring case).
// It hears of the accounts it shows only, and of their conversations, customers
// and names only; each change becomes row-level inserts, moves, changes and
// removals (KeyedListModel).

#include "app/model/AccountRuntime.h"
#include "app/model/KeyedListModel.h"

#include <QString>

namespace OstrelApp {

class AppModel;

struct CustomerListRow
{
    AccountRuntime::ConversationSummary summary;
    QString accountName; // shown as the row's badge in all-accounts mode
    int accountColor = 0;
    bool showAccount = false;

    friend bool operator==(const CustomerListRow &, const CustomerListRow &) = default;
};

class CustomerListModel final : public KeyedListModel<CustomerListRow>
{
public:
    // What a row says to a screen reader, and what the delegates read.
    enum Role { UserIdRole = Qt::UserRole + 1, AccountIdRole };

    explicit CustomerListModel(AppModel &model, QObject *parent = nullptr);

    // The account shown, or every account.
    void setScope(const QString &accountId, bool allAccounts);
    void setFilter(const QString &text);
    const QString &filter() const { return m_filter; }
    // Reads the accounts' published state again.
    void refresh();

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's sentence for a screen reader: name, account, marks, last message, time.
    static QString accessibleText(const CustomerListRow &row, const QDateTime &now);

protected:
    QString keyOf(const CustomerListRow &row) const override { return row.summary.id(); }

private:
    AppModel &m_model;
    QString m_accountId;
    bool m_all = false;
    QString m_filter;
};

} // namespace OstrelApp
