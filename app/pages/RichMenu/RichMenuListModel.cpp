/*
 * Mirrors one account's designs from its runtime into list rows. Both setAccount() and the
 * accountChanged handler read the runtime's whole list and hand it to sync(), which leaves the
 * keyed comparison with the present rows to the base class. Views then read a row through data()
 * by role.
 */
#include "app/pages/RichMenu/RichMenuListModel.h"

#include "app/model/AppModel.h"
#include "app/pages/RichMenu/RichMenuText.h"

namespace OstrelApp {

using namespace Ostrel;

RichMenuListModel::RichMenuListModel(AppModel &model, QObject *parent)
    : KeyedListModel<RichMenuDesign>(parent)
    , m_model(model)
{
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        // Changes of other accounts, or without the RichMenus aspect, are dropped here. If the
        // runtime is gone, the rows stay as they were.
        if (accountId != m_accountId || !(aspects & AccountRuntime::Aspect::RichMenus))
            return;
        if (const AccountRuntime *rt = m_model.runtime(m_accountId))
            sync(rt->richMenus());
    });
}

void RichMenuListModel::setAccount(const QString &accountId)
{
    m_accountId = accountId;
    const AccountRuntime *rt = m_model.runtime(accountId);
    sync(rt ? rt->richMenus() : QList<RichMenuDesign>());
}

QVariant RichMenuListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RichMenuDesign &design = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return design.name;
    case Qt::AccessibleTextRole:
        return accessibleText(design);
    case IdRole:
        return design.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> RichMenuListModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {IdRole, "id"}};
}

std::optional<RichMenuDesign> RichMenuListModel::find(const QString &id) const
{
    if (const std::optional<int> row = rowOfKey(id))
        return rowAt(*row);
    return std::nullopt;
}

void RichMenuListModel::sync(const QList<RichMenuDesign> &next)
{
    // synced() follows only when setRows() returns true, so a caller that must redraw in any case
    // has to do so itself.
    if (setRows(next))
        Q_EMIT synced();
}

QString RichMenuListModel::accessibleText(const RichMenuDesign &design)
{
    return design.name + QStringLiteral("，") + RichMenuText::statusLabel(design.status) + QStringLiteral("，")
           + RichMenuText::summary(design);
}

} // namespace OstrelApp
