#pragma once

// The wizard's sixth step: the shop's name, hours, address and telephone,
// edited in the current account's unsaved settings, and one first FAQ entry
// that the wizard keeps until it finishes. Nothing is saved here.

#include <QWidget>

class QLineEdit;

namespace OstrelApp {

class AppModel;
class SetupWizardView;

class ShopStep final : public QWidget
{
public:
    explicit ShopStep(SetupWizardView &wizard, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *hoursField() const { return m_hours; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *questionField() const { return m_question; }
    QLineEdit *answerField() const { return m_answer; }

private:
    void refresh();

    SetupWizardView &m_wizard;
    AppModel &m_app;
    QLineEdit *m_name;
    QLineEdit *m_hours;
    QLineEdit *m_address;
    QLineEdit *m_phone;
    QLineEdit *m_question;
    QLineEdit *m_answer;
};

} // namespace OstrelApp
