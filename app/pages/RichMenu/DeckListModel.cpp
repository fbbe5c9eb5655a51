/*
 * Mirrors the content decks of one account and turns them into the texts shown for a row. Both an
 * account switch and a change notice from the app model end in sync(), which emits synced() only
 * if the rows really changed.
 */
#include "app/pages/RichMenu/DeckListModel.h"

#include "app/model/AppModel.h"

namespace OstrelApp {

using namespace Ostrel;

DeckListModel::DeckListModel(AppModel &model, QObject *parent)
    : KeyedListModel<ContentDeck>(parent)
    , m_model(model)
{
    // Notices for other accounts, or without the rich-menu aspect, are ignored. If the runtime is
    // gone, the rows stay as they are, whereas setAccount() empties them.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId != m_accountId || !(aspects & AccountRuntime::Aspect::RichMenus))
            return;
        if (const AccountRuntime *rt = m_model.runtime(m_accountId))
            sync(rt->contentDecks());
    });
}

void DeckListModel::setAccount(const QString &accountId)
{
    m_accountId = accountId;
    const AccountRuntime *rt = m_model.runtime(accountId);
    sync(rt ? rt->contentDecks() : QList<ContentDeck>());
}

QVariant DeckListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ContentDeck &deck = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return deck.name;
    case Qt::AccessibleTextRole:
        // A screen reader gets the summary too, and a placeholder for an unnamed deck; the display
        // role returns the bare name.
        return QString((deck.name.isEmpty() ? QStringLiteral("未命名") : deck.name) + QStringLiteral("，") + summary(deck));
    default:
        return {};
    }
}

void DeckListModel::sync(const QList<ContentDeck> &next)
{
    if (setRows(next))
        Q_EMIT synced();
}

// A list deck with three items and keywords A and B gives the kind's label, "3 項" and "關鍵字：A、B",
// joined by "・". A text deck has no item count.
QString DeckListModel::summary(const ContentDeck &deck)
{
    QStringList parts{label(deck.kind)};
    if (deck.kind != DeckKind::Text)
        parts.append(QString::number(deck.items.size()) + QStringLiteral(" 項"));
    if (!deck.keywords.isEmpty())
        parts.append(QStringLiteral("關鍵字：") + deck.keywords.join(QStringLiteral("、")));
    return parts.join(QStringLiteral("・"));
}

} // namespace OstrelApp
