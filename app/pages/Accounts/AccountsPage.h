#pragma once

// Every LINE Official Account the program serves, one card each in registry
// order, under a note that all of them run at the same time. The header's button
// asks the main window for the add-account sheet.

#include "app/ui/PageScaffold.h"

#include <QHash>

namespace OstrelApp {

class AppModel;

class AccountCard;
class Callout;
class KitButton;

class AccountsPage final : public PageScaffold
{
    Q_OBJECT

public:
    explicit AccountsPage(AppModel &model, QWidget *parent = nullptr);

    KitButton *addButton() const { return m_add; }
    Callout *note() const { return m_note; }
    // In the order shown.
    QList<AccountCard *> cards() const;

private:
    void followAccounts();

    AppModel &m_model;
    KitButton *m_add;
    Callout *m_note;
    QHash<QString, AccountCard *> m_cards;
    QStringList m_order;
};

} // namespace OstrelApp
