#pragma once

// The card at the top of the rich-menu list: which rich menu LINE shows the
// account's customers now, with a button that asks LINE again. A question that
// failed says so, with "重試", instead of "查詢中…" for ever.

#include "app/ui/Card.h"

#include <QString>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class KitButton;
class TextLabel;

class LineStatusCard : public Card
{
    Q_OBJECT

public:
    LineStatusCard(AppModel &model, QWidget *parent = nullptr);

    // The account shown (its runtime's published state).
    void setAccount(const QString &accountId);
    // Asks LINE for the account's default menu.
    void refresh();

    // The line under the caption for the runtime's present state.
    static QString statusText(const AccountRuntime &rt);

    TextLabel *status() const { return m_status; }
    TextLabel *failure() const { return m_failure; }
    KitButton *refreshButton() const { return m_refresh; }
    KitButton *retryButton() const { return m_retry; }

private:
    void redraw();

    AppModel &m_model;
    QString m_accountId;
    TextLabel *m_status;
    TextLabel *m_failure;
    KitButton *m_refresh;
    KitButton *m_retry;
};

} // namespace OstrelApp
