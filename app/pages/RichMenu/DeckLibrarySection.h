#pragma once

// The "回覆內容庫" section of the rich-menu page: the account's content decks
// (a list model; rows kept by deck id), new decks of each kind, decks made from
// the FAQ entries or the booking options, the editor, and deletion after a
// confirmation that names where the deck is still used. New and generated
// decks exist only in the editor until it saves them.

#include "core/richmenu/ContentDeck.h"

#include <QPointer>
#include <QWidget>

class QAction;

namespace OstrelApp {

class AppModel;
class Card;
class ContentDeckEditor;
class DeckListModel;
class KeyedRows;
class KitButton;
class TextLabel;

class DeckLibrarySection : public QWidget
{
    Q_OBJECT

public:
    explicit DeckLibrarySection(AppModel &model, QWidget *parent = nullptr);

    void setAccount(const QString &accountId);

    // A new deck of that kind: no items for a text deck, one blank item otherwise.
    static Ostrel::ContentDeck newDeck(Ostrel::DeckKind kind);
    ContentDeckEditor *openEditor(const Ostrel::ContentDeck &deck);
    ContentDeckEditor *editor() const;
    void askToDelete(const QString &deckId);

    TextLabel *countLabel() const { return m_count; }
    Card *emptyCard() const { return m_emptyCard; }
    QAction *fromFaqsAction() const { return m_fromFaqs; }
    QAction *fromBookingAction() const { return m_fromBooking; }
    QAction *newDeckAction(Ostrel::DeckKind kind) const;
    QWidget *row(const QString &deckId) const;
    KitButton *editButton(const QString &deckId) const;
    KitButton *deleteButton(const QString &deckId) const;
    TextLabel *issueLabel(const QString &deckId) const;
    TextLabel *nameLabel(const QString &deckId) const;
    TextLabel *summaryLabel(const QString &deckId) const;

private:
    void rebuild();
    QWidget *makeRow(const QString &deckId, QWidget *column);
    void redrawRow(const Ostrel::ContentDeck &deck);
    void redrawMenus();

    AppModel &m_model;
    QString m_accountId;
    DeckListModel *m_list;
    TextLabel *m_count;
    QAction *m_fromFaqs;
    QAction *m_fromBooking;
    QList<QAction *> m_newDeck;
    Card *m_emptyCard;
    KeyedRows *m_rows;
    QPointer<ContentDeckEditor> m_editor;
};

} // namespace OstrelApp
