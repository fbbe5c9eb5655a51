#pragma once

// One account's rich-menu designs as a list model, in the runtime's order
// (newest update first): each new list becomes row-level changes keyed by the
// design's id, so the rows above it keep their thumbnails, their progress and a
// press under way.

#include "app/model/KeyedListModel.h"
#include "core/richmenu/RichMenuDesign.h"

#include <QPointer>

namespace OstrelApp {

class AccountRuntime;
class AppModel;

class RichMenuListModel final : public KeyedListModel<Ostrel::RichMenuDesign>
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit RichMenuListModel(AppModel &model, QObject *parent = nullptr);

    // Follows that account's designs (none: an empty list).
    void setAccount(const QString &accountId);
    const QString &accountId() const { return m_accountId; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    std::optional<Ostrel::RichMenuDesign> find(const QString &id) const;
    void sync(const QList<Ostrel::RichMenuDesign> &next);

    // The row's spoken summary: name, status and size.
    static QString accessibleText(const Ostrel::RichMenuDesign &design);

Q_SIGNALS:
    void synced();

protected:
    QString keyOf(const Ostrel::RichMenuDesign &design) const override { return design.id; }

private:
    AppModel &m_model;
    QString m_accountId;
};

} // namespace OstrelApp
