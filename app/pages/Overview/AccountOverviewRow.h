#pragma once

// One account in the overview's list of all accounts: its mark, name and LINE
// basic ID, today's three main counters, the customers waiting for a reply, its
// webhook state at LINE and its own automatic-reply switch. A click anywhere on
// the row (outside the switch) makes the account the current one.

#include "app/model/LineSyncState.h"
#include "app/ui/DynamicColor.h"

#include <QPointer>
#include <QWidget>

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class ElidedLabel;
class StatusPill;
class Switch;
class TextLabel;

class AccountOverviewRow final : public QWidget
{
    Q_OBJECT

public:
    static QString syncLabel(const LineSyncState &sync);
    static DynamicColor syncColor(const LineSyncState &sync);

    AccountOverviewRow(AppModel &model, AccountRuntime &rt, bool selected, QWidget *parent = nullptr);

    AccountRuntime *runtime() const { return m_rt; }
    bool isSelected() const { return m_selected; }
    ElidedLabel *nameLabel() const { return m_name; }
    TextLabel *basicIdLabel() const { return m_basicId; }
    StatusPill *currentPill() const { return m_currentPill; }
    StatusPill *awaitingPill() const { return m_awaiting; }
    StatusPill *syncPill() const { return m_sync; }
    Switch *autoReplySwitch() const { return m_switch; }
    // The three counters' values as shown: received, replied, handed over.
    QStringList counterTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    QPointer<AccountRuntime> m_rt;
    const bool m_selected;
    ElidedLabel *m_name;
    TextLabel *m_basicId;
    StatusPill *m_currentPill = nullptr;
    QList<TextLabel *> m_counters;
    StatusPill *m_awaiting;
    StatusPill *m_sync;
    Switch *m_switch;
};

} // namespace OstrelApp
