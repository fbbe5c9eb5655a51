#pragma once

// Returning the installation to the state right after installing: every
// account's credentials and all stored data go, and the program starts again.
// Three steps lead there: the reset button, a question, and the word "重置"
// typed into a field. The deletion and the relaunch are the model's.

#include "app/ui/Card.h"

#include <optional>

class QLineEdit;

namespace OstrelApp {

class AppModel;
class KitButton;
class Spinner;
class TextLabel;

class ResetCard final : public Card
{
    Q_OBJECT

public:
    static inline const QString confirmationWord = QStringLiteral("重置");

    explicit ResetCard(AppModel &model, QWidget *parent = nullptr);

    // 0: the reset button; 2: the typed confirmation (the question is step 1).
    int step() const { return m_step; }
    KitButton *resetButton() const { return m_reset; }
    QWidget *confirmRow() const { return m_confirmRow; }
    QLineEdit *confirmField() const { return m_field; }
    KitButton *confirmButton() const { return m_confirm; }
    KitButton *cancelButton() const { return m_cancel; }
    QWidget *errorLine() const { return m_errorLine; }
    TextLabel *errorText() const { return m_errorText; }
    bool isRunning() const { return m_running; }

    // Whether the typed text, trimmed of spaces of any width and tabs (not of
    // line breaks), is the confirmation word.
    static bool confirms(const QString &typed);

private:
    void ask();
    void runReset();
    void refresh();

    AppModel &m_model;
    int m_step = 0;
    std::optional<QString> m_error;
    bool m_running = false;
    KitButton *m_reset;
    QWidget *m_confirmRow;
    QLineEdit *m_field;
    KitButton *m_confirm;
    KitButton *m_cancel;
    Spinner *m_spinner;
    QWidget *m_errorLine;
    TextLabel *m_errorText;
};

} // namespace OstrelApp
