#pragma once

// The left column of the rich-menu editor, five sections: the size, the colour
// theme, the tabs (default star, name, order, removal, "新增分頁", the tab-bar
// style), the layout of the tab being edited (or a note for a custom-picture
// tab) and the custom picture of the whole tab. It keeps nothing of its own:
// every control writes into the editor's working state, and refresh() shows
// that state again, keeping the rows and fields that are still there.

#include <QList>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class QVBoxLayout;

namespace OstrelApp {

class KitButton;
class LayoutDiagram;
class RichMenuEditor;
class RichMenuTile;
class SegmentedControl;
class TextLabel;

class RichMenuLeftPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RichMenuLeftPanel(RichMenuEditor &editor, QWidget *parent = nullptr);

    SegmentedControl *sizePicker() const { return m_size; }
    TextLabel *sizeNote() const { return m_sizeNote; }
    KitButton *addTabButton() const { return m_addTab; }
    SegmentedControl *tabBarStylePicker() const { return m_tabBarStyle; }
    TextLabel *layoutCaption() const { return m_layoutCaption; }
    KitButton *pictureButton() const { return m_picture; }
    KitButton *clearPictureButton() const { return m_clearPicture; }

    void refresh();

private:
    struct TabRow
    {
        QWidget *row = nullptr;
        KitButton *star = nullptr;
        QLineEdit *name = nullptr;
        KitButton *up = nullptr;
        KitButton *down = nullptr;
        KitButton *remove = nullptr;
    };

    QWidget *section(const QString &caption, TextLabel **captionLabel = nullptr);
    void buildThemes(QVBoxLayout *column);
    void rebuildTabRows();
    void rebuildLayouts();
    void refreshTabs();
    void refreshLayouts();

    RichMenuEditor &m_editor;
    SegmentedControl *m_size;
    TextLabel *m_sizeNote;
    QList<RichMenuTile *> m_themeTiles;
    QVBoxLayout *m_tabRowsColumn = nullptr;
    QList<TabRow> m_tabRows;
    KitButton *m_addTab = nullptr;
    QWidget *m_tabBarStyleRow = nullptr;
    SegmentedControl *m_tabBarStyle = nullptr;
    TextLabel *m_tabsNote = nullptr;
    TextLabel *m_oneTabNote = nullptr;
    TextLabel *m_layoutCaption = nullptr;
    TextLabel *m_customLayoutNote = nullptr;
    QWidget *m_layoutGrid = nullptr;
    QGridLayout *m_layoutGridLayout = nullptr;
    QList<RichMenuTile *> m_layoutTiles;
    QList<LayoutDiagram *> m_diagrams;
    int m_layoutSize = -1;
    KitButton *m_picture = nullptr;
    KitButton *m_clearPicture = nullptr;
    TextLabel *m_customWarning = nullptr;
};

} // namespace OstrelApp
