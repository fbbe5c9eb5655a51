#pragma once

// One account's content decks as a list model, most recently saved first:
// each new list becomes row-level changes keyed by the deck's id, so the rows
// above it stay the same widgets.

#include "app/model/KeyedListModel.h"
#include "core/richmenu/ContentDeck.h"

namespace OstrelApp {

class AppModel;

class DeckListModel final : public KeyedListModel<Ostrel::ContentDeck>
{
    Q_OBJECT

public:
    explicit DeckListModel(AppModel &model, QObject *parent = nullptr);

    void setAccount(const QString &accountId);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void sync(const QList<Ostrel::ContentDeck> &next);

    // The row's one line: the kind, the number of items, the keywords.
    static QString summary(const Ostrel::ContentDeck &deck);

Q_SIGNALS:
    void synced();

protected:
    QString keyOf(const Ostrel::ContentDeck &deck) const override { return deck.id; }

private:
    AppModel &m_model;
    QString m_accountId;
};

} // namespace OstrelApp
