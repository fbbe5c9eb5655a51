#pragma once

// One account's published quote requests as a list model: it follows that
// runtime alone and turns each new list into row-level changes (removed, moved,
// inserted, changed in place), keyed by the request's id.

#include "core/booking/QuoteRequest.h"

#include <QAbstractListModel>
#include <QPointer>

namespace OstrelApp {

class AccountRuntime;

class QuoteListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, StatusRole };

    explicit QuoteListModel(QObject *parent = nullptr);

    void setRuntime(AccountRuntime *runtime);
    AccountRuntime *runtime() const { return m_runtime; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<Ostrel::QuoteRequest> &quotes() const { return m_rows; }
    void sync(const QList<Ostrel::QuoteRequest> &next);

Q_SIGNALS:
    void synced();

private:
    QPointer<AccountRuntime> m_runtime;
    QMetaObject::Connection m_connection;
    QList<Ostrel::QuoteRequest> m_rows;
};

} // namespace OstrelApp
