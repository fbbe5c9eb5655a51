#pragma once

// The sheet in which one FAQ entry is written or changed: the question, its
// other wordings (as tags, one per line of the entry's aliases), the standard
// answer and whether the entry takes part in matching. Opened for a new entry
// or a card, for a group of unanswered questions and for a reply rated down;
// each opener says what saving means.

#include "app/pages/Knowledge/EditorSheet.h"
#include "core/store/FAQItem.h"

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace OstrelApp {

class Switch;
class TagEditor;
class TextLabel;

class FAQEditor final : public EditorSheet
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 540;

    // Hands over the edited entry; the failure text, or nothing once it is stored.
    using SaveAction = std::function<QCoro::Task<std::optional<QString>>(const Ostrel::FAQItem &item)>;
    // The same save with its answer at once, for the window's question before
    // a quit or a switch.
    using SaveNowAction = std::function<std::optional<QString>(const Ostrel::FAQItem &item)>;

    FAQEditor(const Ostrel::FAQItem &item, SaveAction onSave, SaveNowAction onSaveNow, QWidget *parent = nullptr);
    // A save whose answer is there at once serves both.
    FAQEditor(const Ostrel::FAQItem &item, SaveNowAction onSave, QWidget *parent = nullptr);

    const Ostrel::FAQItem &item() const { return m_item; }
    TextLabel *titleLabel() const { return m_title; }
    QLineEdit *questionField() const { return m_question; }
    TagEditor *aliasEditor() const { return m_aliases; }
    QPlainTextEdit *answerField() const { return m_answer; }
    Switch *enabledSwitch() const { return m_enabled; }

    bool hasEdits() const override { return m_item != m_opened; }

protected:
    bool canSave() const override;
    QCoro::Task<std::optional<QString>> commit() override;
    std::optional<QString> commitNow() override;
    bool keepsReturn(QWidget *focus) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const Ostrel::FAQItem m_opened;
    Ostrel::FAQItem m_item;
    SaveAction m_onSave;
    SaveNowAction m_onSaveNow;
    TextLabel *m_title;
    QLineEdit *m_question;
    TagEditor *m_aliases;
    QPlainTextEdit *m_answer;
    Switch *m_enabled;
};

} // namespace OstrelApp
