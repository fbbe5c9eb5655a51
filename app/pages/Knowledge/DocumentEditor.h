#pragma once

// The sheet in which one reference document's title and whole text are written
// or changed, with a live character count. Its type, identity and times pass
// through unchanged; saving hands the copy to the caller.

#include "app/pages/Knowledge/RecordEditorSheet.h"
#include "core/store/KnowledgeDocument.h"

class QLineEdit;
class QPlainTextEdit;

namespace OstrelApp {

class TextLabel;

class DocumentEditor final : public RecordEditorSheet<Ostrel::KnowledgeDocument>
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 760;
    static constexpr int sheetHeight = 600;

    DocumentEditor(const Ostrel::KnowledgeDocument &document, SaveAction onSave,
                   QWidget *parent = nullptr);

    const Ostrel::KnowledgeDocument &document() const { return m_edited; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *contentField() const { return m_content; }
    TextLabel *countLabel() const { return m_count; }

protected:
    bool canSave() const override;

private:
    QLineEdit *m_title;
    QPlainTextEdit *m_content;
    TextLabel *m_count;
};

} // namespace OstrelApp
