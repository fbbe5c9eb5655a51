#pragma once

// The thumbs up and down under one of the assistant's replies. Up marks the
// reply good (pressed again, it clears the mark); down marks it bad and opens
// the FAQ editor with the customer's question and the reply, so the answer can
// be corrected into an FAQ entry at once. The rating is the account's, stored
// per message and counted in the day's figures.

#include "app/pages/Knowledge/FAQEditor.h"
#include "core/store/ConversationMessage.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace OstrelApp {

class AppModel;
class KitButton;

class RatingButtons final : public QWidget
{
    Q_OBJECT

public:
    // The reply of the account named (none: the account current when made).
    RatingButtons(AppModel &model, const Ostrel::ConversationMessage &message, QWidget *parent = nullptr,
                  const QString &accountId = QString());

    // 1 (good), -1 (bad) or 0: the stored value, 0 without an id; while a
    // press is being written, the value pressed.
    int rating() const;
    // A press is being written (tests).
    bool isWriting() const { return m_pending.has_value(); }
    // A press of 👎 whose fix sheet waits for its draft.
    bool isDrafting() const { return m_drafting; }
    KitButton *upButton() const { return m_up; }
    KitButton *downButton() const { return m_down; }
    // The fix sheet, while open.
    FAQEditor *fixEditor() const { return m_fix; }

    void pressUp();
    void pressDown();

private:
    void refresh();
    void write(int rating);

    AppModel &m_model;
    QString m_accountId;
    Ostrel::ConversationMessage m_message;
    KitButton *m_up;
    KitButton *m_down;
    QPointer<FAQEditor> m_fix;
    bool m_drafting = false;
    std::optional<int> m_pending;
    quint64 m_writes = 0;
};

} // namespace OstrelApp
