/*
 * Builds the form for one area of a rich menu and keeps it in step with the editor's state. Data
 * runs in a loop: a widget's signal reaches change(), which finds the area by id inside
 * RichMenuEditor::edit() and alters it, and refresh() copies the stored area back into the
 * widgets. The m_refreshing flag cuts that loop, since change() does nothing while refresh() is
 * writing. The isCustom argument decides in the constructor which widgets exist, so refresh() and
 * commitPosition() have to follow the same split or they would touch null pointers.
 */
#include "app/pages/RichMenu/AreaInspector.h"

#include "app/pages/RichMenu/ActionEditor.h"
#include "app/pages/RichMenu/IconPicker.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "core/richmenu/render/RichMenuColor.h"
#include "core/richmenu/render/RichMenuRenderer.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// Holds the replacement colour panel in a function-local static, so one value serves the whole
// process. It starts as an empty std::function, and the colour button falls back to QColorDialog
// as long as it stays empty.
AreaInspector::ColorPanel &colorPanel()
{
    static AreaInspector::ColorPanel panel;
    return panel;
}

// Adds a caption with an empty column under it to the given layout and returns that column, so the
// caller can put the section's fields below the caption. addLayout() hands the column to the outer
// layout; the parent argument is for the label.
QVBoxLayout *section(const QString &caption, QWidget *parent, QVBoxLayout *into)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(new TextLabel(caption, 12, QFont::DemiBold, namedColor(NamedColor::PrimaryText), parent));
    into->addLayout(box);
    return box;
}

// A title or subtitle: a field in which Return starts a new line of the text.
QPlainTextEdit *textField(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *field = new GrowingTextEdit(FieldStyle::height(), 120, false, parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(name);
    // Tab moves on to the next field instead of putting a tab character into the menu text.
    field->setTabChangesFocus(true);
    return field;
}

// Gives the words shown for an icon name: a fixed text for no icon, the catalogue's label for a
// known name, and the raw name for one the catalogue lacks, so an unknown icon still shows as
// something.
QString iconText(const QString &icon)
{
    if (icon.isEmpty())
        return QStringLiteral("不放圖示");
    for (const RichMenuRenderer::IconEntry &entry : RichMenuRenderer::iconCatalog()) {
        if (entry.name == icon)
            return entry.label;
    }
    return icon;
}

} // namespace

// Replaces the panel for every inspector at once; passing an empty function brings QColorDialog
// back.
void AreaInspector::setColorPanel(ColorPanel panel)
{
    colorPanel() = std::move(panel);
}

// Rounds to a whole percent in the user's locale, so the text can be coarser than the stored
// value: 0.336 shows as 34 and 0.125 as 13.
QString AreaInspector::percentText(double fraction)
{
    return QLocale().toString(std::round(fraction * 100), 'f', 0);
}

// Clamps before dividing, so the result stays within 0 to 1 for any ordinary number: -5 gives 0,
// 25 gives 0.25 and 150 gives 1.
double AreaInspector::fractionFromPercent(double percent)
{
    if (percent < 0)
        return 0;
    if (percent >= 100)
        return 1;
    return percent / 100;
}

// Creates the widgets, wires each to an edit of the working design and leaves filling them to
// refresh(). The editor is kept by reference and has to outlive the inspector.
AreaInspector::AreaInspector(RichMenuEditor &editor, QString areaId, bool isCustom, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_areaId(std::move(areaId))
    , m_custom(isCustom)
{
    setObjectName(QStringLiteral("areaInspector"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->addWidget(new TextLabel(tr("編輯區塊"), 15, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this));
    header->addStretch(1);
    m_done = new KitButton(tr("完成"), KitButton::Style::Bordered, this);
    m_done->setObjectName(QStringLiteral("areaDone"));
    m_done->setControlSize(KitButton::Size::Small);
    // Finishing just clears the selection in the editor's state; the edits themselves were already
    // made as the user typed.
    connect(m_done, &KitButton::clicked, this,
            [this] { m_editor.edit([](RichMenuEditorState &state) { state.selectedArea.reset(); }); });
    header->addWidget(m_done);
    column->addLayout(header);

    QVBoxLayout *titleBox = section(tr("標題"), this, column);
    m_title = textField(tr("例如：我要預約"), tr("標題"), this);
    m_title->setObjectName(QStringLiteral("areaTitle"));
    // textChanged also fires when refresh() sets the text, hence the check of m_refreshing before
    // anything is read or written back.
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        if (m_refreshing)
            return;
        const QString text = m_title->toPlainText();
        change([&text](RichMenuArea &area) { area.title = text; });
    });
    titleBox->addWidget(m_title);

    if (m_custom) {
        QVBoxLayout *box = section(tr("位置與大小（%）"), this, column);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        const QStringList captions{tr("左"), tr("上"), tr("寬"), tr("高")};
        const QStringList names{QStringLiteral("areaX"), QStringLiteral("areaY"), QStringLiteral("areaW"),
                                QStringLiteral("areaH")};
        // The index runs through left, top, width, height here, in commitPosition() and in
        // refresh(). The three orders have to match, or a number typed for one side would land in
        // another.
        for (int i = 0; i < 4; ++i) {
            auto *cell = new QVBoxLayout;
            cell->setSpacing(2);
            m_position[i] = new QLineEdit(this);
            m_position[i]->setObjectName(names[i]);
            m_position[i]->setAccessibleName(captions[i]);
            m_position[i]->setFixedWidth(56);
            FieldStyle::apply(m_position[i], true);
            // editingFinished comes on Return or when the field loses focus, so a half-typed
            // number such as the 1 of 15 is not stored on the way.
            connect(m_position[i], &QLineEdit::editingFinished, this, [this, i] { commitPosition(i); });
            cell->addWidget(m_position[i]);
            cell->addWidget(new TextLabel(captions[i], 10, QFont::Normal, namedColor(NamedColor::SecondaryText), this));
            row->addLayout(cell);
        }
        row->addStretch(1);
        box->addLayout(row);
    } else {
        QVBoxLayout *subtitleBox = section(tr("副標題（選填）"), this, column);
        m_subtitle = textField(tr("例如：選日期馬上預約"), tr("副標題"), this);
        m_subtitle->setObjectName(QStringLiteral("areaSubtitle"));
        connect(m_subtitle, &QPlainTextEdit::textChanged, this, [this] {
            if (m_refreshing)
                return;
            const QString text = m_subtitle->toPlainText();
            change([&text](RichMenuArea &area) { area.subtitle = text; });
        });
        subtitleBox->addWidget(m_subtitle);

        QVBoxLayout *iconBox = section(tr("圖示"), this, column);
        auto *iconRow = new QHBoxLayout;
        iconRow->setSpacing(8);
        m_icon = new KitButton(QString(), KitButton::Style::Bordered, this);
        m_icon->setObjectName(QStringLiteral("areaIcon"));
        m_icon->setSymbolSize(20);
        connect(m_icon, &KitButton::clicked, this, &AreaInspector::openIconPicker);
        iconRow->addWidget(m_icon);
        m_removeIcon = new KitButton(tr("移除"), KitButton::Style::Borderless, this);
        m_removeIcon->setObjectName(QStringLiteral("removeIcon"));
        m_removeIcon->setLabelFont(KitFont::font(12));
        // An empty icon name is how an area says it has no icon; refresh() then hides this button.
        connect(m_removeIcon, &KitButton::clicked, this,
                [this] { change([](RichMenuArea &area) { area.icon.clear(); }); });
        iconRow->addWidget(m_removeIcon);
        iconRow->addStretch(1);
        iconBox->addLayout(iconRow);

        QVBoxLayout *fillBox = section(tr("底色"), this, column);
        m_fill = new QComboBox(this);
        m_fill->setObjectName(QStringLiteral("areaFill"));
        m_fill->setAccessibleName(tr("底色"));
        m_fill->setFont(KitFont::font(13));
        // The items are added in enum order, and both the handler below and refresh() convert
        // between index and CellFill by a plain cast. That holds as long as enumValues() lists the
        // values from 0 upwards without gaps.
        for (const CellFill fill : enumValues<CellFill>())
            m_fill->addItem(label(fill));
        // activated is sent for a choice by the user and not for setCurrentIndex(), so refresh()
        // does not trigger it.
        connect(m_fill, &QComboBox::activated, this, [this](int index) {
            if (index >= 0)
                change([index](RichMenuArea &area) { area.fill = CellFill(index); });
        });
        fillBox->addWidget(m_fill);

        m_colorRow = new QWidget(this);
        auto *colorRow = new QHBoxLayout(m_colorRow);
        colorRow->setContentsMargins(0, 0, 0, 0);
        colorRow->setSpacing(8);
        colorRow->addWidget(
            new TextLabel(tr("自訂顏色"), 12, QFont::Normal, namedColor(NamedColor::PrimaryText), m_colorRow));
        m_color = new KitButton(QString(), KitButton::Style::Bordered, m_colorRow);
        m_color->setObjectName(QStringLiteral("areaColor"));
        m_color->setAccessibleName(tr("自訂顏色"));
        m_color->setControlSize(KitButton::Size::Small);
        connect(m_color, &KitButton::clicked, this, [this] {
            const RichMenuArea *shown = area();
            if (!shown)
                return;
            const QColor initial =
                RichMenuColor::fromHex(shown->colorHex.isEmpty() ? QStringLiteral("#FFFFFF") : shown->colorHex);
            // The dialog runs its own event loop, during which the inspector can be deleted. The
            // guarded pointer is checked before any member is used again, and an invalid colour
            // means the user cancelled.
            QPointer<AreaInspector> self(this);
            const QColor chosen = colorPanel() ? colorPanel()(this, initial)
                                               : QColorDialog::getColor(initial, this, tr("自訂顏色"));
            if (!self || !chosen.isValid())
                return;
            const QString hex = RichMenuColor::hexString(chosen);
            change([&hex](RichMenuArea &area) { area.colorHex = hex; });
        });
        colorRow->addWidget(m_color);
        colorRow->addStretch(1);
        fillBox->addWidget(m_colorRow);

        m_photoBox = new QWidget(this);
        auto *photoColumn = new QVBoxLayout(m_photoBox);
        photoColumn->setContentsMargins(0, 0, 0, 0);
        photoColumn->setSpacing(6);
        auto *photoRow = new QHBoxLayout;
        photoRow->setSpacing(8);
        m_photo = new KitButton(QString(), KitButton::Style::Bordered, m_photoBox);
        m_photo->setObjectName(QStringLiteral("areaPhoto"));
        m_photo->setControlSize(KitButton::Size::Small);
        connect(m_photo, &KitButton::clicked, this, [this] {
            // The callback takes the editor and a copy of the id rather than this inspector, so a
            // picture that arrives after the inspector has gone still reaches its area. If the
            // area itself has gone, state.area() finds nothing and the name is dropped. The editor
            // must still be alive at that point.
            const QString id = m_areaId;
            RichMenuEditor *editor = &m_editor;
            m_editor.importPicture(QString(), [editor, id](const QString &name) {
                editor->edit([&](RichMenuEditorState &state) {
                    if (RichMenuArea *found = state.area(id))
                        found->photo = name;
                });
            });
        });
        photoRow->addWidget(m_photo);
        m_photoChosen =
            new TextLabel(tr("已選擇"), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), m_photoBox);
        m_photoChosen->setObjectName(QStringLiteral("photoChosen"));
        photoRow->addWidget(m_photoChosen);
        photoRow->addStretch(1);
        photoColumn->addLayout(photoRow);
        auto *photoNote = new TextLabel(tr("照片放在選單圖片裡，會跟著選單上傳到 LINE。"), 11, QFont::Normal,
                                        namedColor(NamedColor::SecondaryText), m_photoBox);
        photoNote->setWordWrap(true);
        photoColumn->addWidget(photoNote);
        fillBox->addWidget(m_photoBox);
    }

    column->addWidget(new CardDivider(0, this));
    m_action = new ActionEditor(editor.model(), editor.accountId(), true,
                                QList<RichMenuActionKind>(menuKinds.begin(), menuKinds.end()), this);
    // The action editor hands over a complete action, which replaces the stored one as a whole.
    // Should it signal while refresh() is setting it, change() ignores that.
    connect(m_action, &ActionEditor::actionEdited, this, [this](const RichMenuAction &action) {
        change([&action](RichMenuArea &area) { area.action = action; });
    });
    column->addWidget(m_action);

    if (m_custom) {
        column->addWidget(new CardDivider(0, this));
        m_delete = new KitButton(tr("刪除這個區塊"), KitButton::Style::Bordered, this);
        m_delete->setObjectName(QStringLiteral("deleteArea"));
        m_delete->setSymbol(QStringLiteral("trash"));
        m_delete->setTint(namedColor(NamedColor::Red));
        m_delete->setLabelColor(namedColor(NamedColor::Red));
        connect(m_delete, &KitButton::clicked, this, [this] {
            // The id is copied first, so the edit does not read a member of an inspector that may
            // go away along with its area.
            const QString id = m_areaId;
            m_editor.edit([&id](RichMenuEditorState &state) { state.deleteArea(id); });
        });
        auto *row = new QHBoxLayout;
        row->addWidget(m_delete);
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addStretch(1);
    // Has to come last, because refresh() uses the widgets created above without checking them for
    // null.
    refresh();
}

// Looks the area up anew on each call and gives null once it is gone. The pointer should not be
// kept across an edit, which may move or remove the area; the callers here read what they need
// first.
const RichMenuArea *AreaInspector::area() const
{
    return m_editor.state().area(m_areaId);
}

// The common way for the fields to alter the area. Calls made during refresh() are dropped, and an
// id that no longer exists leaves the design as it was. The lambda captures by reference, so it
// relies on edit() running it before returning.
void AreaInspector::change(const std::function<void(RichMenuArea &)> &edit)
{
    if (m_refreshing)
        return;
    const QString id = m_areaId;
    m_editor.edit([&id, &edit](RichMenuEditorState &state) {
        if (RichMenuArea *found = state.area(id))
            edit(*found);
    });
}

// Reads one percentage field, stores it as a clamped fraction and writes the rounded result back.
// Typing 12.5 stores 0.125 and then shows 13; the finer value stays in the design.
void AreaInspector::commitPosition(int index)
{
    const RichMenuArea *shown = area();
    if (!shown)
        return;
    const QString text = m_position[index]->text().trimmed();
    bool ok = false;
    // The user's locale is tried first, then the C locale, so that a decimal point is also
    // understood where the locale writes a comma.
    double value = QLocale().toDouble(text, &ok);
    if (!ok)
        value = QLocale::c().toDouble(text, &ok);
    if (!ok) {
        // Text that is no number stores nothing; refresh() puts the stored percentage back into a
        // field that no longer has the focus.
        refresh();
        return;
    }
    const double fraction = fractionFromPercent(value);
    change([index, fraction](RichMenuArea &area) {
        // The table turns the index into a pointer to the matching side of the rectangle: index 2
        // leads to rect.w.
        double *fields[4] = {&area.rect.x, &area.rect.y, &area.rect.w, &area.rect.h};
        *fields[index] = fraction;
    });
    // The field shows the stored value again (150 becomes 100).
    m_position[index]->setText(percentText(fraction));
}

// Opens the picker just under the icon button, with the area's present icon passed in and the
// search field ready for typing. Does nothing once the area has gone.
void AreaInspector::openIconPicker()
{
    const RichMenuArea *shown = area();
    if (!shown)
        return;
    m_picker = new IconPicker(shown->icon, this);
    connect(m_picker, &IconPicker::picked, this,
            [this](const QString &name) { change([&name](RichMenuArea &area) { area.icon = name; }); });
    // Clears the pointer when the picker is destroyed, so iconPicker() does not hand out a dead
    // object.
    connect(m_picker, &QObject::destroyed, this, [this] { m_picker = nullptr; });
    const QPoint below = m_icon->mapToGlobal(QPoint(0, m_icon->rect().height() + 4));
    m_picker->move(below);
    m_picker->show();
    m_picker->searchField()->setFocus();
}

// Copies the stored area into the widgets. It can run while the user is typing, so it avoids
// disturbing the field in use, and m_refreshing keeps its own writes from being taken for edits.
// The flag is set after the early return and reset at the end, so a return added in between would
// leave the form deaf to input.
void AreaInspector::refresh()
{
    const RichMenuArea *shown = area();
    if (!shown)
        return;
    m_refreshing = true;
    // setPlainText() moves the cursor to the start and drops the undo history, so it is skipped
    // when the text already matches, as it does just after the user's own keystroke.
    if (m_title->toPlainText() != shown->title)
        m_title->setPlainText(shown->title);
    if (m_custom) {
        const double values[4] = {shown->rect.x, shown->rect.y, shown->rect.w, shown->rect.h};
        for (int i = 0; i < 4; ++i) {
            const QString text = percentText(values[i]);
            // A field with the focus keeps what is being typed; commitPosition() deals with it
            // when the entry is finished.
            if (!m_position[i]->hasFocus() && m_position[i]->text() != text)
                m_position[i]->setText(text);
        }
    } else {
        if (m_subtitle->toPlainText() != shown->subtitle)
            m_subtitle->setPlainText(shown->subtitle);
        m_icon->setText(iconText(shown->icon));
        m_icon->setSymbol(shown->icon);
        m_icon->setAccessibleName(tr("圖示：") + iconText(shown->icon));
        m_removeIcon->setVisible(!shown->icon.isEmpty());
        m_fill->setCurrentIndex(int(shown->fill));
        m_colorRow->setVisible(shown->fill == CellFill::Color);
        // A stored colour passes through fromHex() and hexString(), so the button shows one
        // uniform spelling. An empty one shows as white without being written to the area.
        const QString hex = shown->colorHex.isEmpty() ? QStringLiteral("#FFFFFF")
                                                      : RichMenuColor::hexString(RichMenuColor::fromHex(shown->colorHex));
        m_color->setText(hex);
        m_color->setTint(RichMenuColor::fromHex(hex));
        m_photoBox->setVisible(shown->fill == CellFill::Photo);
        m_photo->setText(shown->photo.isEmpty() ? tr("選擇照片…") : tr("換一張"));
        m_photoChosen->setVisible(!shown->photo.isEmpty());
    }
    m_action->setAction(shown->action, m_editor.state().design);
    m_refreshing = false;
}

} // namespace OstrelApp
