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

namespace OstrelApp {

class AppModel;
class KitButton;

class RatingButtons final : public QWidget
{
    Q_OBJECT

public:
    RatingButtons(AppModel &model, const Ostrel::ConversationMessage &message, QWidget *parent = nullptr);

    // 1 (good), -1 (bad) or 0: the stored value, 0 without an id.
    int rating() const;
    KitButton *upButton() const { return m_up; }
    KitButton *downButton() const { return m_down; }
    // The fix sheet, while open.
    FAQEditor *fixEditor() const { return m_fix; }

    void pressUp();
    void pressDown();

private:
    void refresh();

    AppModel &m_model;
    Ostrel::ConversationMessage m_message;
    KitButton *m_up;
    KitButton *m_down;
    QPointer<FAQEditor> m_fix;
};

} // namespace OstrelApp
