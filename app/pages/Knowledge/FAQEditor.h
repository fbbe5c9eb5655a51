#pragma once

// The sheet in which one FAQ entry is written or changed: the question, its
// other wordings (as tags, one per line of the entry's aliases), the standard
// answer and whether the entry takes part in matching. Opened for a new entry
// or a card, for a group of unanswered questions and for a reply rated down;
// each opener says what saving means.

#include "app/pages/Knowledge/RecordEditorSheet.h"
#include "core/store/FAQItem.h"

class QLineEdit;
class QPlainTextEdit;

namespace OstrelApp {

class Switch;
class TagEditor;
class TextLabel;

class FAQEditor final : public RecordEditorSheet<Ostrel::FAQItem>
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 540;

    FAQEditor(const Ostrel::FAQItem &item, SaveAction onSave, QWidget *parent = nullptr);

    const Ostrel::FAQItem &item() const { return m_edited; }
    TextLabel *titleLabel() const { return m_title; }
    QLineEdit *questionField() const { return m_question; }
    TagEditor *aliasEditor() const { return m_aliases; }
    QPlainTextEdit *answerField() const { return m_answer; }
    Switch *enabledSwitch() const { return m_enabled; }

protected:
    bool canSave() const override;
    bool keepsReturn(QWidget *focus) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TextLabel *m_title;
    QLineEdit *m_question;
    TagEditor *m_aliases;
    QPlainTextEdit *m_answer;
    Switch *m_enabled;
};

} // namespace OstrelApp
