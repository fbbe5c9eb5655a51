#pragma once

// One FAQ entry on the knowledge page: the question with its Q badge (and the
// "已停用" pill while the entry is off), its other wordings as chips, the answer
// in full beside its A badge, and on the right the switch, edit and delete.
// The card never changes the entry: every change goes through its three
// actions. A double click edits; deleting asks first.

#include "app/ui/Card.h"
#include "core/store/FAQItem.h"

#include <functional>

namespace OstrelApp {

class KitButton;
class StatusPill;
class Switch;
class TextLabel;

class FAQCard final : public Card
{
    Q_OBJECT

public:
    // The edit and delete buttons' opacity, away from and under the pointer.
    static constexpr qreal restingOpacity = 0.45;

    FAQCard(const Ostrel::FAQItem &item, std::function<void()> onEdit, std::function<void()> onDelete,
            std::function<void()> onToggle, QWidget *parent = nullptr);

    const Ostrel::FAQItem &item() const { return m_item; }
    TextLabel *questionLabel() const { return m_question; }
    TextLabel *answerLabel() const { return m_answer; }
    // Absent while the entry is enabled.
    StatusPill *disabledPill() const { return m_disabled; }
    // The alias chips' texts, in order.
    QStringList chipTexts() const;
    Switch *enabledSwitch() const { return m_switch; }
    KitButton *editButton() const { return m_edit; }
    KitButton *deleteButton() const { return m_delete; }
    bool isHovering() const { return m_hovering; }
    qreal actionsOpacity() const;

    // The delete button's action: asks, and deletes once confirmed.
    void confirmDelete();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);

    Ostrel::FAQItem m_item;
    std::function<void()> m_onEdit;
    std::function<void()> m_onDelete;
    std::function<void()> m_onToggle;
    TextLabel *m_question;
    TextLabel *m_answer;
    StatusPill *m_disabled = nullptr;
    QWidget *m_chips = nullptr;
    Switch *m_switch;
    QWidget *m_actions;
    KitButton *m_edit;
    KitButton *m_delete;
    bool m_hovering = false;
};

} // namespace OstrelApp
