#pragma once

// One step of a console checklist that the program cannot detect: the user
// ticks it. The tick lives per account in the settings under `key` and is stored
// at once, without the save bar (ManualChecklist; the model's setManualChecklistStep): the saved
// and the working copy both take it and other unsaved edits stay unsaved. The
// row follows the current account and any other screen that ticks the same key.
// Besides the box: the text with a pill ("已完成" or "請自行確認"), an optional
// detail and an optional console link.

#include "app/ui/ChecklistItem.h"

#include <QWidget>

#include <optional>

class QCheckBox;

namespace OstrelApp {

class ManualChecklist;
class KitButton;
class StatusPill;
class TextLabel;

class ManualChecklistItem : public QWidget
{
    Q_OBJECT

public:
    ManualChecklistItem(ManualChecklist &checklist, const QString &key, const QString &text, const std::optional<QString> &detail,
                        const std::optional<ChecklistLink> &link, QWidget *parent = nullptr);

    const QString &key() const { return m_key; }
    // The current account's tick; false while the key is not stored.
    bool isDone() const;

    QCheckBox *checkBox() const { return m_box; }
    StatusPill *pill() const { return m_pill; }
    TextLabel *textLabel() const { return m_text; }
    TextLabel *detailLabel() const { return m_detail; }
    KitButton *linkButton() const { return m_link; }

private:
    void refresh();

    ManualChecklist &m_checklist;
    const QString m_key;
    QCheckBox *m_box;
    StatusPill *m_pill;
    TextLabel *m_text;
    TextLabel *m_detail = nullptr;
    KitButton *m_link;
};

} // namespace OstrelApp
