#pragma once

// The sheet in which one reference document's title and whole text are written
// or changed, with a live character count. Its type, identity and times pass
// through unchanged; saving hands the copy to the caller.

#include "app/pages/Knowledge/EditorSheet.h"
#include "core/store/KnowledgeDocument.h"

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace OstrelApp {

class TextLabel;

class DocumentEditor final : public EditorSheet
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 760;
    static constexpr int sheetHeight = 600;

    // Hands over the edited document; the failure text, or nothing.
    using SaveAction = std::function<QCoro::Task<std::optional<QString>>(const Ostrel::KnowledgeDocument &document)>;
    // The same save with its answer at once, for the window's question before
    // a quit or a switch.
    using SaveNowAction = std::function<std::optional<QString>(const Ostrel::KnowledgeDocument &document)>;

    DocumentEditor(const Ostrel::KnowledgeDocument &document, SaveAction onSave, SaveNowAction onSaveNow,
                   QWidget *parent = nullptr);

    const Ostrel::KnowledgeDocument &document() const { return m_doc; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *contentField() const { return m_content; }
    TextLabel *countLabel() const { return m_count; }

    bool hasEdits() const override { return m_doc != m_opened; }

protected:
    bool canSave() const override;
    QCoro::Task<std::optional<QString>> commit() override;
    std::optional<QString> commitNow() override;

private:
    const Ostrel::KnowledgeDocument m_opened;
    Ostrel::KnowledgeDocument m_doc;
    SaveAction m_onSave;
    SaveNowAction m_onSaveNow;
    QLineEdit *m_title;
    QPlainTextEdit *m_content;
    TextLabel *m_count;
};

} // namespace OstrelApp
