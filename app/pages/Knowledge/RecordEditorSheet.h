#pragma once

// An editor sheet over one record of the knowledge page (a document, an FAQ
// entry): the copy it was opened with, the working copy its fields edit, and
// the save path every such sheet shares. Saving hands a copy of the working
// copy, exactly as edited, to the caller's save action (the window's question
// saves the same way).

#include "app/pages/Knowledge/EditorSheet.h"

#include <functional>

namespace OstrelApp {

template<class Record>
class RecordEditorSheet : public EditorSheet
{
public:
    // Hands over the edited record; the failure text, or nothing once it is stored.
    using SaveAction = std::function<QCoro::Task<std::optional<QString>>(const Record &record)>;

    bool hasEdits() const override { return m_edited != m_opened; }

protected:
    RecordEditorSheet(const Record &record, SaveAction onSave, const QString &objectName,
                      QSize size, const QString &badge, const DynamicColor &badgeColor, QWidget *parent)
        : EditorSheet(objectName, size, badge, badgeColor, parent)
        , m_opened(record)
        , m_edited(record)
        , m_onSave(std::move(onSave))
    {
    }

    QCoro::Task<std::optional<QString>> commit() override
    {
        if (!m_onSave)
            co_return std::nullopt;
        // A copy: the sheet may go while the save runs.
        const Record record = m_edited;
        QCoro::Task<std::optional<QString>> saving = m_onSave(record);
        const std::optional<QString> failure = co_await saving;
        co_return failure;
    }

    const Record m_opened;
    // What the fields hold, untrimmed: what the user wrote.
    Record m_edited;

private:
    SaveAction m_onSave;
};

} // namespace OstrelApp
