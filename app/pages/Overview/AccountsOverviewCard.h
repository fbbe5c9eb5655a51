#pragma once

// The overview's card of every registered account, one row each in registry
// order, the current one highlighted; its "新增" button asks the main window for
// the add-account sheet.

#include "app/ui/Card.h"

namespace OstrelApp {

class AccountOverviewRow;
class AppModel;
class KitButton;

class AccountsOverviewCard final : public Card
{
    Q_OBJECT

public:
    explicit AccountsOverviewCard(AppModel &model, QWidget *parent = nullptr);

    QList<AccountOverviewRow *> rows() const { return m_rows; }
    KitButton *addButton() const { return m_add; }

private:
    void rebuild();

    AppModel &m_model;
    KitButton *m_add;
    QWidget *m_list;
    QList<AccountOverviewRow *> m_rows;
    // What the rows were built for: the accounts in order and the current one.
    QStringList m_builtIds;
    QString m_builtCurrent;
};

} // namespace OstrelApp
