/*
 * Shows the menu's name, publication state and tab choice in one row, and writes name and tab
 * changes back. A user's change goes through m_editor.edit() into the RichMenuEditorState, and
 * refresh() carries the state the other way into the widgets. The row keeps no copy of the design,
 * so refresh() has to run after a change made elsewhere for the row to match it.
 */
#include "app/pages/RichMenu/RichMenuEditorHeader.h"

#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace OstrelApp {

using namespace Ostrel;

namespace {

QString statusText(RichMenuStatus status)
{
    switch (status) {
    case RichMenuStatus::Draft:
        return QStringLiteral("草稿");
    case RichMenuStatus::Published:
        return QStringLiteral("已發佈");
    case RichMenuStatus::Unpublished:
        return QStringLiteral("已下架");
    }
    // Reached only by a value outside the three enumerators; the pill then gets an empty text.
    // Without a default label, a compiler can warn when an enumerator is added.
    return {};
}

} // namespace

RichMenuEditorHeader::RichMenuEditorHeader(RichMenuEditor &editor, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("richMenuEditorHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(12);
    row->addWidget(new IconBadge(QStringLiteral("rectangle.grid.2x2.fill"), namedColor(NamedColor::Cyan), 28, this));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("menuName"));
    m_name->setPlaceholderText(tr("選單名稱（只有你看得到）"));
    m_name->setAccessibleName(tr("選單名稱"));
    m_name->setFrame(false);
    m_name->setFont(KitFont::font(17, QFont::DemiBold));
    m_name->setMaximumWidth(360);
    m_name->setMinimumWidth(200);
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // textEdited is sent for typing but not for setText(), so refresh() can fill the field without
    // starting another edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_editor.edit([&text](RichMenuEditorState &state) { state.design.name = text; });
    });
    row->addWidget(m_name, 1);

    m_status = new StatusPill(QString(), namedColor(NamedColor::Gray), true, this);
    m_status->setObjectName(QStringLiteral("menuStatus"));
    row->addWidget(m_status);
    row->addStretch(1);

    m_tabs = new SegmentedControl({}, this);
    m_tabs->setObjectName(QStringLiteral("headerTabPicker"));
    m_tabs->setAccessibleName(tr("分頁"));
    m_tabs->setMaximumWidth(420);
    connect(m_tabs, &SegmentedControl::activated, this, [this](int index) {
        m_editor.edit([index](RichMenuEditorState &state) { state.setTabIndex(index); });
    });
    row->addWidget(m_tabs);
    // Last, because refresh() uses all three widgets made above.
    refresh();
}

QString RichMenuEditorHeader::tabLabel(const QString &name, int position)
{
    // Positions count from 0 and labels from 1, so an unnamed tab at position 0 reads 分頁 1.
    return name.isEmpty() ? QStringLiteral("分頁 ") + QString::number(position + 1) : name;
}

void RichMenuEditorHeader::refresh()
{
    const RichMenuDesign &design = m_editor.state().design;
    // setText() moves the cursor to the end, so a text that already matches, as after typing, is
    // left alone.
    if (m_name->text() != design.name) {
        m_name->setText(design.name);
        // A long name shows its beginning until it is edited.
        if (!m_name->hasFocus())
            m_name->setCursorPosition(0);
    }
    m_status->setText(statusText(design.status));
    m_status->setColor(design.status == RichMenuStatus::Published ? Theme::line() : namedColor(NamedColor::Gray));
    m_tabs->setVisible(design.hasTabs());
    QStringList labels;
    for (int i = 0; i < design.tabs.size(); ++i)
        labels << tabLabel(design.tabs[i].name, i);
    if (labels != m_tabs->segments())
        m_tabs->setSegments(labels);
    // Set after the segments, so that the index refers to the new labels; it is -1 for a design
    // without tabs.
    m_tabs->setCurrentIndex(m_editor.state().currentTab());
}

} // namespace OstrelApp
