#pragma once

// A settings row that edits one fixed message of the reply rules: the label
// column of a form row, a text box that grows from one to five lines (longer
// text scrolls inside it, line breaks allowed), and, while the message holds
// "{關鍵字}", a two-line preview of it with the account's first hand-off keyword
// filled in and each line break shown as " ⏎ ".
//
// The row keeps no value of its own: the host puts the message in with setText
// and the rules used for the preview with setRules (neither emits), and applies
// every edit the user makes, announced by textEdited, to its settings copy.

#include "app/ui/FormRow.h"
#include "core/settings/ReplyRules.h"

#include <optional>

namespace OstrelApp {

class GrowingTextEdit;
class TextLabel;

class MessageRow : public FormRow
{
    Q_OBJECT

public:
    static constexpr int maximumLines = 5;

    MessageRow(const QString &label, const std::optional<QString> &help, QWidget *parent = nullptr);

    QString text() const;
    // Replaces the message (the host's own change): no signal. The cursor stays
    // where it is when the text is already this one.
    void setText(const QString &text);
    void setRules(const Ostrel::ReplyRules &rules);

    // "預覽：" and the message with "{關鍵字}" filled in and line breaks as " ⏎ ";
    // none when the message has no "{關鍵字}".
    static std::optional<QString> previewText(const QString &text, const Ostrel::ReplyRules &rules);

    GrowingTextEdit *editor() const { return m_editor; }
    // Shows the preview cut to two lines; its tool tip holds the whole of it.
    TextLabel *preview() const { return m_preview; }

Q_SIGNALS:
    // Once per change the user made, with the whole message.
    void textEdited(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshPreview();

    GrowingTextEdit *m_editor;
    TextLabel *m_preview;
    Ostrel::ReplyRules m_rules;
    bool m_settingText = false;
};

} // namespace OstrelApp
