#pragma once

// The conversations page's open requests for staff, oldest first, of one
// account or of every account, held to the search text (the customer's name or
// the question containing it). Fed like CustomerListModel: it hears of the
// accounts it shows only, and changes row by row.

#include "app/model/KeyedListModel.h"
#include "core/store/HandoffRequest.h"

#include <QString>

namespace OstrelApp {

class AppModel;

struct HandoffListRow
{
    QString accountId;
    Ostrel::HandoffRequest request;
    QString name;
    bool replied = false; // staff wrote to the customer at or after the request
    QString accountName;
    int accountColor = 0;
    bool showAccount = false;

    friend bool operator==(const HandoffListRow &, const HandoffListRow &) = default;
};

class HandoffListModel final : public KeyedListModel<HandoffListRow>
{
public:
    enum Role { UserIdRole = Qt::UserRole + 1, AccountIdRole };

    explicit HandoffListModel(AppModel &model, QObject *parent = nullptr);

    void setScope(const QString &accountId, bool allAccounts);
    void setFilter(const QString &text);
    void refresh();

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static QString accessibleText(const HandoffListRow &row, const QDateTime &now);

protected:
    QString keyOf(const HandoffListRow &row) const override { return row.accountId + u'/' + row.request.userId; }

private:
    AppModel &m_model;
    QString m_accountId;
    bool m_all = false;
    QString m_filter;
};

} // namespace OstrelApp
