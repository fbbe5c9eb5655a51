#pragma once

// The conversations page's message search hits of one account, newest first:
// what the last search that was not overtaken found (the page runs the search
// through AppModel::searchMessages, off the GUI thread). Names follow the
// account's published display names.

#include "app/model/KeyedListModel.h"
#include "core/store/MessageHit.h"

#include <QString>

namespace OstrelApp {

class AppModel;

struct MessageHitRow
{
    Ostrel::MessageHit hit;
    QString name;

    friend bool operator==(const MessageHitRow &, const MessageHitRow &) = default;
};

class MessageHitModel final : public KeyedListModel<MessageHitRow>
{
public:
    enum Role { UserIdRole = Qt::UserRole + 1 };

    explicit MessageHitModel(AppModel &model, QObject *parent = nullptr);

    // The hits of a search in the account; an empty list clears the model.
    void setHits(const QString &accountId, QList<Ostrel::MessageHit> hits);
    const QString &accountId() const { return m_accountId; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // "顧客", "店家" or "AI".
    static QString roleLabel(const QString &role);
    static QString accessibleText(const MessageHitRow &row, const QDateTime &now);

protected:
    QString keyOf(const MessageHitRow &row) const override { return QString::number(row.hit.id); }

private:
    void rename();

    AppModel &m_model;
    QString m_accountId;
    QList<Ostrel::MessageHit> m_hits;
};

} // namespace OstrelApp
