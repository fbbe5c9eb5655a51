#pragma once

// The wizard's third step: where the two credentials of the LINE Official
// Account are found (a drawn console), two masked fields, and one button that
// has LINE check the token before anything is stored. The result line stays with
// the wizard; the check goes on when the user leaves the step.

#include <QWidget>

#include <optional>
#include <utility>

class QLineEdit;

namespace OstrelApp {

class AppModel;
class IconView;
class KitButton;
class SetupWizardView;
class Spinner;
class TextLabel;

class CredentialsStep final : public QWidget
{
public:
    explicit CredentialsStep(SetupWizardView &wizard, QWidget *parent = nullptr);

    QLineEdit *secretField() const { return m_secret; }
    QLineEdit *tokenField() const { return m_token; }
    KitButton *verifyButton() const { return m_verify; }
    // The result line: the last check's text, or a note on stored credentials.
    QWidget *resultLine() const { return m_result; }
    TextLabel *resultText() const { return m_resultText; }
    IconView *resultSymbol() const { return m_resultSymbol; }

    // The verify-and-save button's action.
    static void verify(SetupWizardView &wizard);

private:
    void refresh();

    SetupWizardView &m_wizard;
    AppModel &m_app;
    QLineEdit *m_secret;
    QLineEdit *m_token;
    KitButton *m_verify;
    Spinner *m_spinner;
    QWidget *m_result;
    IconView *m_resultSymbol;
    TextLabel *m_resultText;
    // The result line last shown, so that only a new one is scrolled to.
    std::optional<std::pair<QString, bool>> m_shownResult;
};

} // namespace OstrelApp
