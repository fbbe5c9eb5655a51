#pragma once

// One account's published quote requests as a list model: it follows that
// runtime alone and turns each new list into row-level changes (removed, moved,
// inserted, changed in place), keyed by the request's id.

#include "app/model/KeyedListModel.h"
#include "core/booking/QuoteRequest.h"

#include <QPointer>

namespace OstrelApp {

class AccountRuntime;
class AppModel;

class QuoteListModel final : public KeyedListModel<Ostrel::QuoteRequest>
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, StatusRole };

    explicit QuoteListModel(AppModel &model, QObject *parent = nullptr);

    // Follows the account's requests as its runtime publishes them (none,
    // or an account that is gone: an empty list).
    void setAccount(const QString &accountId);
    const QString &accountId() const { return m_accountId; }
    AccountRuntime *runtime() const { return m_runtime; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<Ostrel::QuoteRequest> &quotes() const { return rows(); }
    // Brings the rows to `next` with row-level changes (tests call it directly).
    void sync(const QList<Ostrel::QuoteRequest> &next);

Q_SIGNALS:
    // After every sync that changed anything.
    void synced();

protected:
    QString keyOf(const Ostrel::QuoteRequest &q) const override { return QString::number(q.id.value_or(-1)); }

private:
    void follow();

    AppModel &m_model;
    QString m_accountId;
    QPointer<AccountRuntime> m_runtime;
};

} // namespace OstrelApp
