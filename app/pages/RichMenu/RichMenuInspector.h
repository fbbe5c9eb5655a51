#pragma once

// The right column of the rich-menu editor: the inspector of the selected area
// when it lies on the tab shown, otherwise the whole menu's: the chat-bar text
// with its count (red past 14), the switch that opens the menu by default, and
// the validator's findings, each a button that shows its tab and opens its
// area.

#include "core/richmenu/RichMenuIssue.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace OstrelApp {

class AreaInspector;
class RichMenuEditor;
class Switch;
class TextLabel;

class RichMenuInspector : public QWidget
{
    Q_OBJECT

public:
    explicit RichMenuInspector(RichMenuEditor &editor, QWidget *parent = nullptr);

    // Shown while an area of the tab shown is selected.
    AreaInspector *areaInspector() const { return m_area; }
    QWidget *menuInspector() const { return m_menu; }
    QLineEdit *chatBarField() const { return m_chatBar; }
    TextLabel *chatBarCount() const { return m_chatBarCount; }
    Switch *openByDefault() const { return m_openByDefault; }
    QWidget *issueList() const { return m_issueBox; }

    void refresh();

private:
    void refreshIssues();

    RichMenuEditor &m_editor;
    QVBoxLayout *m_column;
    QWidget *m_menu;
    QLineEdit *m_chatBar;
    TextLabel *m_chatBarCount;
    Switch *m_openByDefault;
    QWidget *m_issueBox;
    QVBoxLayout *m_issueRows;
    QList<QWidget *> m_issueButtons;
    QStringList m_issueIds;
    AreaInspector *m_area = nullptr;
};

} // namespace OstrelApp
