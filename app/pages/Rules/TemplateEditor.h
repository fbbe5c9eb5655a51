#pragma once

// One message template of the booking or quote intake: the title and its help
// line, one chip per placeholder the text may use, and the text itself. A chip
// appends its placeholder at the end of the text (after one space unless the
// text is empty or ends in a space or a line break), never at the cursor. The
// host puts the working copy's text and placeholders in and writes what the
// user edits back into the copy.

#include <QStringList>
#include <QWidget>

#include <optional>

namespace OstrelApp {

class FlowLayout;
class GrowingTextEdit;
class KitButton;
class TextLabel;

class TemplateEditor final : public QWidget
{
    Q_OBJECT

public:
    TemplateEditor(const QString &title, const std::optional<QString> &help, QWidget *parent = nullptr);

    // Only a different text replaces the editor's (the cursor stays otherwise).
    void setText(const QString &text);
    QString text() const;
    void setPlaceholders(const QStringList &placeholders);
    const QStringList &placeholders() const { return m_placeholders; }

    // `text` with `placeholder` appended as a chip does.
    static QString appended(const QString &text, const QString &placeholder);

    TextLabel *titleLabel() const { return m_title; }
    TextLabel *helpLabel() const { return m_help; }
    GrowingTextEdit *editor() const { return m_editor; }
    QList<KitButton *> chips() const;
    // Appends the placeholder as its chip does.
    void append(const QString &placeholder);

Q_SIGNALS:
    // Each change the user made (typing or a chip).
    void textEdited(const QString &text);

private:
    TextLabel *m_title;
    TextLabel *m_help = nullptr;
    QWidget *m_chips;
    FlowLayout *m_flow;
    GrowingTextEdit *m_editor;
    QStringList m_placeholders;
};

} // namespace OstrelApp
