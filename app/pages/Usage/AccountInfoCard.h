#pragma once

// The card "官方帳號": the LINE Official Account as LINE describes it (picture,
// name, IDs, modes), yesterday's friend counts with the week's change, the
// month's quota and the add-friend link. Shown, it starts the day's read of the
// account's insights; its button forces one. A read that failed says why with
// "重試", instead of reading for ever. The card belongs to the account it was
// made for.

#include "app/ui/Card.h"

#include <QPointer>

class QVBoxLayout;

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class KitButton;
class TextLabel;

class AccountInfoCard final : public Card
{
    Q_OBJECT

public:
    AccountInfoCard(AppModel &model, AccountRuntime &rt, QWidget *parent = nullptr);

    const QString &accountId() const { return m_accountId; }
    KitButton *refreshButton() const { return m_refresh; }
    // The retry under a failed read; absent otherwise.
    KitButton *retryButton() const { return m_retry; }
    // The line that stands in for the account block while there is none.
    TextLabel *placeholder() const { return m_placeholder; }
    TextLabel *failureLabel() const { return m_failure; }
    // A forced read started by the card is under way.
    bool isRefreshing() const { return m_refreshing; }
    // The texts of the card's figures and pills, in order (tests).
    QStringList texts() const;

    // The button's action.
    void forceRefresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    AccountRuntime *runtime() const;

    AppModel &m_model;
    QString m_accountId;
    bool m_refreshing = false;
    KitButton *m_refresh = nullptr;
    KitButton *m_retry = nullptr;
    TextLabel *m_placeholder = nullptr;
    TextLabel *m_failure = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
};

} // namespace OstrelApp
