#pragma once

// The sheet in which the user adds one more LINE Official Account: an optional
// name, the channel secret and access token, and optionally an existing account
// whose rules, shop profile and knowledge the new one takes over. One button
// verifies the credentials with LINE and creates the account; a failure is shown
// in a red callout, word for word, and the sheet stays open with every field as
// it was; success closes it. The addition belongs to the model: closing the
// sheet while it runs does not stop it.
//
// The main window opens it while AppModel::showAddAccount() is true; closing it,
// either way, sets that flag back to false.

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class Callout;
class KitButton;
class Spinner;

class AddAccountSheet final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 680;
    static constexpr int sheetHeight = 560;

    explicit AddAccountSheet(AppModel &model, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *secretField() const { return m_secret; }
    QLineEdit *tokenField() const { return m_token; }
    QComboBox *copyFromPicker() const { return m_copyFrom; }
    QCheckBox *copyRulesBox() const { return m_copyRules; }
    QCheckBox *copyShopBox() const { return m_copyShop; }
    QCheckBox *copyKnowledgeBox() const { return m_copyKnowledge; }
    KitButton *addButton() const { return m_add; }
    KitButton *cancelButton() const { return m_cancel; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    // Shown while there is an error.
    Callout *errorCallout() const { return m_callout; }

    // The add button's action (also Return while it is enabled).
    void add();
    // Shows a failure text in the callout, or hides it (screenshot mode shows one).
    void showError(const std::optional<QString> &error);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void done(int result) override;

private:
    void refreshControls();

    AppModel &m_model;
    QLineEdit *m_name;
    QLineEdit *m_secret;
    QLineEdit *m_token;
    QComboBox *m_copyFrom;
    QWidget *m_copyChoices;
    QCheckBox *m_copyRules;
    QCheckBox *m_copyShop;
    QCheckBox *m_copyKnowledge;
    QWidget *m_errorBox;
    Callout *m_callout;
    KitButton *m_cancel;
    KitButton *m_add;
    Spinner *m_spinner;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace OstrelApp
