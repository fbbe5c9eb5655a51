/*
 * Builds the five sections that edit the whole menu and the tab shown: size, theme, tabs, layouts
 * and custom picture. A control hands m_editor.edit() a function that alters the
 * RichMenuEditorState, and refresh() brings the widgets into line with m_editor.state(), so it has
 * to run after a state change. The constructor makes the fixed widgets and the theme tiles once,
 * while tab rows are rebuilt when the number of tabs changes and layout tiles when the size does.
 * Otherwise refreshTabs() and refreshLayouts() only update what exists, so fields keep their
 * focus.
 */
#include "app/pages/RichMenu/RichMenuLeftPanel.h"

#include "app/pages/RichMenu/LayoutDiagram.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/pages/RichMenu/RichMenuTile.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuTheme.h"
#include "core/richmenu/render/RichMenuColor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// Makes a small wrapped text in the secondary colour unless told otherwise; only the
// custom-picture warning passes another.
TextLabel *note(const QString &text, qreal size, QWidget *parent,
                const DynamicColor &color = namedColor(NamedColor::SecondaryText))
{
    auto *label = new TextLabel(text, size, QFont::Normal, color, parent);
    label->setWordWrap(true);
    return label;
}

// A theme's swatch: its cell colour and its accent side by side, outlined in
// green when it is the design's theme.
class ThemeSwatch : public QWidget
{
public:
    ThemeSwatch(const RichMenuTheme &theme, QWidget *parent)
        : QWidget(parent)
        , m_cell(RichMenuColor::fromHex(theme.cell))
        , m_accent(RichMenuColor::fromHex(theme.accent))
    {
        setFixedHeight(22);
        setMinimumWidth(10);
    }
    void setChosen(bool chosen)
    {
        // refresh() calls this for each swatch every time, so a repaint is asked for only when the
        // outline changes.
        if (chosen != m_chosen) {
            m_chosen = chosen;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        // The clip rounds the outer corners of both halves. At a width of 40 the cell colour fills
        // 0 to 20 and the accent 20 to 40.
        painter.setClipPath(shape);
        const QRectF whole(rect());
        painter.fillRect(QRectF(whole.left(), whole.top(), whole.width() / 2, whole.height()), m_cell);
        painter.fillRect(QRectF(whole.center().x(), whole.top(), whole.width() / 2, whole.height()), m_accent);
        painter.setClipping(false);
        const qreal width = m_chosen ? 2 : 1;
        painter.setPen(QPen(m_chosen ? Theme::line().resolve() : Theme::border().resolve(), width));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the rectangle shrinks by half the pen's width: 1 on
        // each side for the chosen outline of 2, 0.5 for the plain one of 1.
        painter.drawRoundedRect(whole.adjusted(width / 2, width / 2, -width / 2, -width / 2), 5, 5);
    }

private:
    QColor m_cell;
    QColor m_accent;
    bool m_chosen = false;
};

// The button has no text, so name serves as both accessible name and tooltip; a caller may replace
// the tooltip afterwards, as the star does.
KitButton *iconButton(const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new KitButton(QString(), KitButton::Style::Borderless, parent);
    button->setSymbol(symbol);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

RichMenuLeftPanel::RichMenuLeftPanel(RichMenuEditor &editor, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("richMenuLeftPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);

    // 1. Size.
    QWidget *sizeSection = section(tr("尺寸"));
    // The cast relies on section() giving each box a QVBoxLayout; a different layout there would
    // break this and the casts below.
    auto *sizeColumn = static_cast<QVBoxLayout *>(sizeSection->layout());
    m_size = new SegmentedControl({tr("大型"), tr("小型")}, sizeSection);
    m_size->setObjectName(QStringLiteral("sizePicker"));
    m_size->setAccessibleName(tr("尺寸"));
    connect(m_size, &SegmentedControl::activated, this, [this](int index) {
        // Index 0 is large and 1 compact, in the order of the labels above; refresh() maps back
        // the same way.
        const RichMenuSize size = index == 0 ? RichMenuSize::Large : RichMenuSize::Compact;
        m_editor.edit([size](RichMenuEditorState &state) { state.changeSize(size); });
    });
    sizeColumn->addWidget(m_size);
    m_sizeNote = note(QString(), 11, sizeSection);
    m_sizeNote->setObjectName(QStringLiteral("sizeNote"));
    sizeColumn->addWidget(m_sizeNote);
    column->addWidget(sizeSection);

    // 2. Theme.
    QWidget *themeSection = section(tr("配色主題"));
    buildThemes(static_cast<QVBoxLayout *>(themeSection->layout()));
    column->addWidget(themeSection);

    // 3. Tabs.
    QWidget *tabsSection = section(tr("分頁"));
    auto *tabsColumn = static_cast<QVBoxLayout *>(tabsSection->layout());
    auto *rows = new QWidget(tabsSection);
    m_tabRowsColumn = new QVBoxLayout(rows);
    m_tabRowsColumn->setContentsMargins(0, 0, 0, 0);
    m_tabRowsColumn->setSpacing(6);
    tabsColumn->addWidget(rows);
    m_addTab = new KitButton(tr("新增分頁"), KitButton::Style::Bordered, tabsSection);
    m_addTab->setObjectName(QStringLiteral("addTab"));
    m_addTab->setSymbol(QStringLiteral("plus"));
    m_addTab->setControlSize(KitButton::Size::Small);
    // addTab() itself sets no upper limit; the panel keeps one by hiding this button in
    // refreshTabs().
    connect(m_addTab, &KitButton::clicked, this,
            [this] { m_editor.edit([](RichMenuEditorState &state) { state.addTab(); }); });
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(m_addTab);
    addRow->addStretch(1);
    tabsColumn->addLayout(addRow);
    m_tabBarStyleRow = new QWidget(tabsSection);
    auto *styleRow = new QVBoxLayout(m_tabBarStyleRow);
    styleRow->setContentsMargins(0, 0, 0, 0);
    styleRow->setSpacing(6);
    styleRow->addWidget(new TextLabel(tr("分頁籤樣式"), 11.5, QFont::Normal, namedColor(NamedColor::PrimaryText),
                                      m_tabBarStyleRow));
    // The labels have to follow the numeric order of TabBarStyle from 0, because the handler casts
    // the index to the enum and refreshTabs() casts the enum back to an index.
    m_tabBarStyle = new SegmentedControl({label(TabBarStyle::Underline), label(TabBarStyle::Pill),
                                          label(TabBarStyle::Folder)},
                                         m_tabBarStyleRow);
    m_tabBarStyle->setObjectName(QStringLiteral("tabBarStyle"));
    m_tabBarStyle->setAccessibleName(tr("分頁籤樣式"));
    connect(m_tabBarStyle, &SegmentedControl::activated, this, [this](int index) {
        m_editor.edit([index](RichMenuEditorState &state) { state.design.tabBarStyle = TabBarStyle(index); });
    });
    styleRow->addWidget(m_tabBarStyle);
    tabsColumn->addWidget(m_tabBarStyleRow);
    m_tabsNote = note(tr("分頁在顧客手機上直接切換，Mac 關機也能切。星號是顧客第一次看到的分頁。"), 11, tabsSection);
    m_tabsNote->setObjectName(QStringLiteral("tabsNote"));
    tabsColumn->addWidget(m_tabsNote);
    m_oneTabNote = note(tr("新增第二個分頁後，選單上方會出現分頁籤。"), 11, tabsSection);
    m_oneTabNote->setObjectName(QStringLiteral("oneTabNote"));
    tabsColumn->addWidget(m_oneTabNote);
    column->addWidget(tabsSection);

    // 4. Layouts.
    QWidget *layoutSection = section(tr("版型"), &m_layoutCaption);
    // The section's own title label, handed back by section() because refreshLayouts() rewrites it
    // with the tab's name.
    m_layoutCaption->setObjectName(QStringLiteral("layoutCaption"));
    auto *layoutColumn = static_cast<QVBoxLayout *>(layoutSection->layout());
    m_customLayoutNote = note(tr("這一頁使用自訂圖片，可在畫布上拖曳畫出可點區塊。"), 11.5, layoutSection);
    m_customLayoutNote->setObjectName(QStringLiteral("customLayoutNote"));
    layoutColumn->addWidget(m_customLayoutNote);
    m_layoutGrid = new QWidget(layoutSection);
    m_layoutGrid->setObjectName(QStringLiteral("layoutGrid"));
    m_layoutGridLayout = new QGridLayout(m_layoutGrid);
    m_layoutGridLayout->setContentsMargins(0, 0, 0, 0);
    m_layoutGridLayout->setHorizontalSpacing(8);
    m_layoutGridLayout->setVerticalSpacing(8);
    layoutColumn->addWidget(m_layoutGrid);
    column->addWidget(layoutSection);

    // 5. Custom picture.
    QWidget *pictureSection = section(tr("自訂整張圖"));
    auto *pictureColumn = static_cast<QVBoxLayout *>(pictureSection->layout());
    pictureColumn->addWidget(note(tr("用設計師做好的圖，再畫出可點範圍。"), 11, pictureSection));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_picture = new KitButton(QString(), KitButton::Style::Bordered, pictureSection);
    m_picture->setObjectName(QStringLiteral("choosePicture"));
    m_picture->setControlSize(KitButton::Size::Small);
    connect(m_picture, &KitButton::clicked, this, [this] {
        const RichMenuDesign &design = m_editor.state().design;
        // The Ostrel:: is needed: inside a QWidget member, plain width and height would find
        // QWidget's own functions.
        const QString message = tr("選擇 ") + QString::number(Ostrel::width(design.size)) + u'×'
                                + QString::number(Ostrel::height(design.size)) + tr(" 的圖片（其他尺寸會自動裁切填滿）");
        // The picture goes to the tab that was being edited when it was chosen.
        const QString tabId = m_editor.state().tab() ? m_editor.state().tab()->id : QString();
        // The callback holds the editor's address and the tab's id by value, so it depends neither
        // on this slot's local variables nor on the panel.
        RichMenuEditor *editor = &m_editor;
        m_editor.importPicture(message, [editor, tabId](const QString &name) {
            editor->edit([&](RichMenuEditorState &state) {
                // setCustomImage() acts on the tab shown, so the id is compared again when the
                // name arrives. If one tab was shown at the choice and another is shown now, the
                // picture is not applied.
                const RichMenuTab *shown = state.tab();
                if (shown && shown->id == tabId)
                    state.setCustomImage(name);
            });
        });
    });
    buttons->addWidget(m_picture);
    m_clearPicture = new KitButton(tr("改回內建設計"), KitButton::Style::Bordered, pictureSection);
    m_clearPicture->setObjectName(QStringLiteral("clearPicture"));
    m_clearPicture->setControlSize(KitButton::Size::Small);
    // An empty name removes the picture, and the tab is laid out from its layout again.
    connect(m_clearPicture, &KitButton::clicked, this,
            [this] { m_editor.edit([](RichMenuEditorState &state) { state.setCustomImage(QString()); }); });
    buttons->addWidget(m_clearPicture);
    buttons->addStretch(1);
    pictureColumn->addLayout(buttons);
    m_customWarning = note(tr("自訂圖片不會自動畫分頁籤，請把分頁籤畫在圖上，並把那些區塊的動作設為「切換分頁」。"), 11,
                           pictureSection, namedColor(NamedColor::Orange));
    m_customWarning->setObjectName(QStringLiteral("customPictureWarning"));
    pictureColumn->addWidget(m_customWarning);
    column->addWidget(pictureSection);
    column->addStretch(1);

    // Needs every widget above, and gives the texts left empty there, such as the size note and
    // the picture button, their first content.
    refresh();
}

// Makes a box with a title and returns it; the caller casts its layout and adds the content below.
// captionLabel, when given, receives the title label, which still belongs to the box.
QWidget *RichMenuLeftPanel::section(const QString &caption, TextLabel **captionLabel)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new TextLabel(caption, 12, QFont::DemiBold, namedColor(NamedColor::SecondaryText), box);
    title->setWordWrap(true);
    column->addWidget(title);
    if (captionLabel)
        *captionLabel = title;
    return box;
}

// Makes one tile per theme, once. m_themeTiles keeps the order of RichMenuTheme::all(), because
// refresh() matches tiles to themes by position.
void RichMenuLeftPanel::buildThemes(QVBoxLayout *column)
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const QList<RichMenuTheme> &themes = RichMenuTheme::all();
    for (int i = 0; i < themes.size(); ++i) {
        const RichMenuTheme &theme = themes[i];
        auto *tile = new RichMenuTile(this);
        tile->setObjectName(QStringLiteral("theme-") + theme.id);
        tile->setAccessibleName(theme.name);
        tile->setToolTip(theme.name);
        tile->addPart(new ThemeSwatch(theme, tile));
        auto *name = new ElidedLabel(theme.name, 10, QFont::Normal, namedColor(NamedColor::SecondaryText), tile);
        name->setElideMode(Qt::ElideRight);
        name->setAlignment(Qt::AlignHCenter);
        tile->addPart(name);
        const QString id = theme.id;
        connect(tile, &RichMenuTile::clicked, this,
                [this, id] { m_editor.edit([&id](RichMenuEditorState &state) { state.design.themeId = id; }); });
        // Four tiles to a row: theme 5 lands in row 1, column 1.
        grid->addWidget(tile, i / 4, i % 4);
        m_themeTiles.append(tile);
    }
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
}

// Replaces all rows with one per tab. A row stands for a position, not for a tab: its handlers
// capture i, so after a move the rows stay where they are and refreshTabs() rewrites their
// contents. Names, stars and button states are filled in there too, so it must follow this.
void RichMenuLeftPanel::rebuildTabRows()
{
    // Later: the row whose button asked for this is still handling its click.
    for (const TabRow &row : std::as_const(m_tabRows)) {
        // deleteLater() keeps the row alive for a while, so it is taken out of the layout and
        // hidden at once.
        m_tabRowsColumn->removeWidget(row.row);
        row.row->hide();
        row.row->deleteLater();
    }
    m_tabRows.clear();
    const int count = int(m_editor.state().design.tabs.size());
    for (int i = 0; i < count; ++i) {
        TabRow row;
        row.row = new QWidget(this);
        row.row->setObjectName(QStringLiteral("tabRow-") + QString::number(i));
        auto *line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        row.star = iconButton(QStringLiteral("star"), tr("設為預設分頁"), row.row);
        row.star->setObjectName(QStringLiteral("tabStar"));
        row.star->setToolTip(tr("顧客第一次看到的分頁"));
        connect(row.star, &KitButton::clicked, this,
                [this, i] { m_editor.edit([i](RichMenuEditorState &state) { state.design.defaultTab = i; }); });
        line->addWidget(row.star);
        row.name = new QLineEdit(row.row);
        row.name->setObjectName(QStringLiteral("tabName"));
        row.name->setPlaceholderText(tr("分頁名稱"));
        row.name->setAccessibleName(tr("分頁名稱"));
        FieldStyle::apply(row.name);
        row.name->setMinimumWidth(60);
        connect(row.name, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            m_editor.edit([i, &text](RichMenuEditorState &state) {
                // A discarded row lives until the event loop deletes it, and its position may no
                // longer exist, so the index is checked before the list is used.
                if (i < state.design.tabs.size())
                    state.design.tabs[i].name = text;
            });
        });
        line->addWidget(row.name, 1);
        row.up = iconButton(QStringLiteral("chevron.up"), tr("往上移"), row.row);
        row.up->setObjectName(QStringLiteral("tabUp"));
        // Moving also makes the moved tab the one shown, as moveTab() ends by selecting its
        // destination.
        connect(row.up, &KitButton::clicked, this,
                [this, i] { m_editor.edit([i](RichMenuEditorState &state) { state.moveTab(i, -1); }); });
        line->addWidget(row.up);
        row.down = iconButton(QStringLiteral("chevron.down"), tr("往下移"), row.row);
        row.down->setObjectName(QStringLiteral("tabDown"));
        connect(row.down, &KitButton::clicked, this,
                [this, i] { m_editor.edit([i](RichMenuEditorState &state) { state.moveTab(i, 1); }); });
        line->addWidget(row.down);
        row.remove = iconButton(QStringLiteral("minus.circle"), tr("移除分頁"), row.row);
        row.remove->setObjectName(QStringLiteral("tabRemove"));
        row.remove->setLabelColor(namedColor(NamedColor::Red));
        connect(row.remove, &KitButton::clicked, this,
                [this, i] { m_editor.edit([i](RichMenuEditorState &state) { state.removeTab(i); }); });
        line->addWidget(row.remove);
        m_tabRowsColumn->addWidget(row.row);
        m_tabRows.append(row);
    }
}

void RichMenuLeftPanel::refreshTabs()
{
    const RichMenuDesign &design = m_editor.state().design;
    // Only the count matters here. Renaming or moving tabs keeps the rows, so a name field being
    // typed in keeps its focus and cursor.
    if (m_tabRows.size() != design.tabs.size())
        rebuildTabRows();
    const int count = int(design.tabs.size());
    for (int i = 0; i < count; ++i) {
        const TabRow &row = m_tabRows[i];
        const bool isDefault = design.defaultTab == i;
        row.star->setSymbol(isDefault ? QStringLiteral("star.fill") : QStringLiteral("star"));
        row.star->setLabelColor(isDefault ? namedColor(NamedColor::Orange) : namedColor(NamedColor::SecondaryText));
        // Typed text already matches; setText() would move the cursor to the end.
        if (row.name->text() != design.tabs[i].name)
            row.name->setText(design.tabs[i].name);
        // With 3 tabs, row 0 can only go down, row 2 only up, and row 1 both ways.
        row.up->setEnabled(i > 0);
        row.down->setEnabled(i < count - 1);
        // Hidden for a single tab, so the panel offers no way to take away the last one.
        row.remove->setVisible(count >= 2);
    }
    // Still shown at 4 tabs, so a fifth can be added; at 5 the button goes.
    m_addTab->setVisible(count <= 4);
    m_tabBarStyleRow->setVisible(design.hasTabs());
    m_tabsNote->setVisible(design.hasTabs());
    m_oneTabNote->setVisible(count == 1);
    m_tabBarStyle->setCurrentIndex(int(design.tabBarStyle));
}

// Replaces the layout tiles with those of the design's size and records that size, by which
// refreshLayouts() tells whether a rebuild is due. Marking the chosen layout is left to
// refreshLayouts().
void RichMenuLeftPanel::rebuildLayouts()
{
    for (RichMenuTile *tile : std::as_const(m_layoutTiles)) {
        m_layoutGridLayout->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    m_layoutTiles.clear();
    // The diagrams are children of the tiles and are deleted with them, so keeping their pointers
    // would leave refreshLayouts() calling into deleted objects.
    m_diagrams.clear();
    const RichMenuSize size = m_editor.state().design.size;
    m_layoutSize = int(size);
    const QList<RichMenuLayout> layouts = RichMenuLayouts::layouts(size);
    for (int i = 0; i < layouts.size(); ++i) {
        const RichMenuLayout &layout = layouts[i];
        auto *tile = new RichMenuTile(m_layoutGrid);
        tile->setObjectName(QStringLiteral("layout-") + layout.id);
        tile->setAccessibleName(layout.name);
        tile->setToolTip(layout.note.isEmpty() ? layout.name : layout.name + QStringLiteral("：") + layout.note);
        auto *diagram = new LayoutDiagram(layout, tile);
        tile->addPart(diagram);
        // The whole name on two lines, broken before its note in brackets or its
        // "＋": a third of the panel holds neither "六格（兩列三欄）" nor
        // "主視覺＋按鈕列" on one line.
        QString shown = layout.name;
        // Starts at 1, so a name that opens with one of the marks gets no empty first line. In
        // 六格（兩列三欄） the bracket is at index 2, which gives 六格 above （兩列三欄）.
        for (qsizetype i = 1; i < shown.size(); ++i) {
            if (shown.at(i) == u'（' || shown.at(i) == u'＋') {
                shown.insert(i, u'\n');
                // One break only. Without leaving the loop, the mark pushed to i + 1 would match
                // again and the insertion would never end.
                break;
            }
        }
        auto *name = new TextLabel(shown, 9.5, QFont::Normal, namedColor(NamedColor::SecondaryText), tile);
        name->setObjectName(QStringLiteral("layoutName"));
        name->setWordWrap(true);
        name->setAlignment(Qt::AlignHCenter);
        tile->addPart(name);
        // Captures the layout by value, because layouts goes out of scope with this method.
        connect(tile, &RichMenuTile::clicked, this, [this, layout] {
            m_editor.edit([&layout](RichMenuEditorState &state) { state.applyLayout(layout); });
        });
        m_layoutGridLayout->addWidget(tile, i / 3, i % 3);
        m_layoutTiles.append(tile);
        m_diagrams.append(diagram);
    }
    for (int c = 0; c < 3; ++c)
        m_layoutGridLayout->setColumnStretch(c, 1);
}

void RichMenuLeftPanel::refreshLayouts()
{
    const RichMenuEditorState &state = m_editor.state();
    const RichMenuDesign &design = state.design;
    const RichMenuTab *tab = state.tab();
    // With tabs, the caption names the tab the layouts apply to, since applying one changes that
    // tab alone.
    m_layoutCaption->setText(design.hasTabs() && tab ? QStringLiteral("「") + tab->name + QStringLiteral("」的版型")
                                                     : tr("版型"));
    const bool custom = state.isCustomTab();
    m_customLayoutNote->setVisible(custom);
    m_layoutGrid->setVisible(!custom);
    // Comes before the marking below, which must reach the new diagrams. Clicking a layout leaves
    // the size as it is, so the clicked tile is not replaced.
    if (m_layoutSize != int(design.size))
        rebuildLayouts();
    for (LayoutDiagram *diagram : std::as_const(m_diagrams))
        diagram->setSelected(tab && diagram->layout().id == tab->layoutId);
    m_picture->setText(custom ? tr("換一張圖") : tr("選擇圖片…"));
    m_clearPicture->setVisible(custom);
    // The warning is about drawing the tab strip into the picture, so it needs tabs as well as a
    // picture.
    m_customWarning->setVisible(custom && design.hasTabs());
}

void RichMenuLeftPanel::refresh()
{
    const RichMenuDesign &design = m_editor.state().design;
    m_size->setCurrentIndex(design.size == RichMenuSize::Large ? 0 : 1);
    m_sizeNote->setText(design.size == RichMenuSize::Compact ? tr("2500×843，只佔一條，不太遮聊天內容")
                                                             : tr("2500×1686，佔手機下半部"));
    const QList<RichMenuTheme> &themes = RichMenuTheme::all();
    for (int i = 0; i < m_themeTiles.size() && i < themes.size(); ++i) {
        // ThemeSwatch has no Q_OBJECT and so no meta-object of its own for findChildren() to
        // select by; dynamic_cast picks the swatch out of the tile's widgets.
        const auto swatches = m_themeTiles[i]->findChildren<QWidget *>();
        for (QWidget *part : swatches) {
            if (auto *swatch = dynamic_cast<ThemeSwatch *>(part))
                swatch->setChosen(themes[i].id == design.themeId);
        }
    }
    refreshTabs();
    refreshLayouts();
}

} // namespace OstrelApp
