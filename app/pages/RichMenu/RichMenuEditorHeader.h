#pragma once

// The top row of the rich-menu editor: the badge, the menu's name (seen only by
// the shop), its publication state and, for a menu with tabs, the tab picker
// that chooses the tab shown (which clears the selection).

#include <QWidget>

class QLineEdit;

namespace OstrelApp {

class RichMenuEditor;
class SegmentedControl;
class StatusPill;

class RichMenuEditorHeader : public QWidget
{
    Q_OBJECT

public:
    explicit RichMenuEditorHeader(RichMenuEditor &editor, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    StatusPill *statusPill() const { return m_status; }
    // Present while the design has tabs.
    SegmentedControl *tabPicker() const { return m_tabs; }

    // A tab's label in the picker: its name, or "分頁 N" for an empty one.
    static QString tabLabel(const QString &name, int position);

    void refresh();

private:
    RichMenuEditor &m_editor;
    QLineEdit *m_name;
    StatusPill *m_status;
    SegmentedControl *m_tabs;
};

} // namespace OstrelApp
