#pragma once

// One account on the accounts page: its mark, an editable name (committed with
// Return), what LINE knows of it, its webhook path (and, while the tunnel runs,
// a copy of the whole public address), its connection state, today's counters,
// its knowledge, its automatic-reply switch and deletion after a confirmation.
// A colour strip in the account's colour runs down its leading edge.

#include "app/ui/Card.h"

#include <QPointer>

class QLineEdit;

namespace OstrelApp {

class AccountRuntime;
class AppModel;
class CopyButton;
class KitButton;
class StatusPill;
class Switch;
class TextLabel;

class AccountCard final : public Card
{
    Q_OBJECT

public:
    static constexpr qreal stripWidth = 4;

    AccountCard(AppModel &model, AccountRuntime &rt, QWidget *parent = nullptr);

    AccountRuntime *runtime() const { return m_rt; }
    QLineEdit *nameField() const { return m_name; }
    StatusPill *currentPill() const { return m_currentPill; }
    TextLabel *statusLine() const { return m_status; }
    KitButton *viewButton() const { return m_view; }
    TextLabel *pathLabel() const { return m_path; }
    CopyButton *copyButton() const { return m_copy; }
    StatusPill *linePill() const { return m_linePill; }
    TextLabel *todayLabel() const { return m_today; }
    TextLabel *knowledgeLabel() const { return m_knowledge; }
    Switch *autoReplySwitch() const { return m_autoReply; }
    KitButton *deleteButton() const { return m_delete; }

    // The confirmation's texts for this account as it is now.
    QString deleteTitle() const;
    QString deleteMessage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void confirmDelete();

    AppModel &m_model;
    QPointer<AccountRuntime> m_rt;
    QString m_knownName;
    QLineEdit *m_name;
    StatusPill *m_currentPill;
    TextLabel *m_status;
    KitButton *m_view;
    TextLabel *m_path;
    CopyButton *m_copy;
    StatusPill *m_linePill;
    TextLabel *m_today;
    TextLabel *m_knowledge;
    Switch *m_autoReply;
    KitButton *m_delete;
};

} // namespace OstrelApp
