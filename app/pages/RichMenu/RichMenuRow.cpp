/*
 * Builds the card for one design in the menu list and refreshes it in place. The constructor
 * creates all the widgets once, and `display` then stores the given state and changes only their
 * texts, colours, visibility and enabled flags. Presses on the buttons and menu entries go out
 * through `actionRequested` with the id of the design held at that moment, so the row itself
 * carries out no operation. The owner is expected to answer by calling `display` again with the
 * new state.
 */
#include "app/pages/RichMenu/RichMenuRow.h"

#include "app/pages/RichMenu/RichMenuText.h"
#include "app/pages/RichMenu/RichMenuThumb.h"
#include "app/ui/DateTimeFormat.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

// Leaves the texts that depend on a design empty and the optional parts unhidden, so `display` has
// to run before the row shows anything meaningful.
RichMenuRow::RichMenuRow(QWidget *parent)
    : Card(parent)
{
    setObjectName(QStringLiteral("richMenuRow"));
    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(16);
    m_thumb = new RichMenuThumb(thumbWidth, body);
    m_thumb->setObjectName(QStringLiteral("richMenuThumb"));
    row->addWidget(m_thumb, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    row->addLayout(column, 1);
    addRow(body);

    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    m_name = new TextLabel(QString(), 15, QFont::DemiBold, namedColor(NamedColor::PrimaryText), body);
    m_name->setObjectName(QStringLiteral("richMenuName"));
    m_name->setWordWrap(true);
    title->addWidget(m_name, 0);
    m_status = new StatusPill(QString(), namedColor(NamedColor::Gray), true, body);
    m_status->setObjectName(QStringLiteral("richMenuStatus"));
    title->addWidget(m_status, 0, Qt::AlignVCenter);
    m_changes = new StatusPill(tr("有未發佈的修改"), namedColor(NamedColor::Orange), true, body);
    m_changes->setObjectName(QStringLiteral("richMenuChanges"));
    title->addWidget(m_changes, 0, Qt::AlignVCenter);
    title->addStretch(1);
    column->addLayout(title);

    m_summary = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), body);
    m_summary->setObjectName(QStringLiteral("richMenuSummary"));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    m_published = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::TertiaryText), body);
    m_published->setObjectName(QStringLiteral("richMenuPublished"));
    column->addWidget(m_published);

    // The icon and its text share one widget so that `display` can hide both with a single call,
    // leaving no gap in the column.
    m_issueRow = new QWidget(body);
    auto *issue = new QHBoxLayout(m_issueRow);
    issue->setContentsMargins(0, 0, 0, 0);
    issue->setSpacing(5);
    issue->addWidget(new IconView(QStringLiteral("exclamationmark.circle"), 11.5, namedColor(NamedColor::Orange), m_issueRow),
                     0, Qt::AlignTop);
    m_issue = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Orange), m_issueRow);
    m_issue->setObjectName(QStringLiteral("richMenuIssue"));
    m_issue->setWordWrap(true);
    issue->addWidget(m_issue, 1);
    column->addWidget(m_issueRow);

    // Wrapped for the same reason as the issue row: the spinner and the step text appear and go
    // together.
    m_stepRow = new QWidget(body);
    m_stepRow->setObjectName(QStringLiteral("richMenuStepRow"));
    auto *step = new QHBoxLayout(m_stepRow);
    step->setContentsMargins(0, 0, 0, 0);
    step->setSpacing(6);
    m_spinner = new Spinner(12, m_stepRow);
    step->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_step = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), m_stepRow);
    m_step->setObjectName(QStringLiteral("richMenuStep"));
    m_step->setWordWrap(true);
    step->addWidget(m_step, 1);
    column->addWidget(m_stepRow);

    column->addSpacing(4);
    // Takes up the spare height when the thumbnail is taller than the texts, which keeps the
    // actions at the bottom edge.
    column->addStretch(1);
    m_actions = new QWidget(body);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    // The order of these calls is the order on screen from left to right. `display` hides those
    // that do not fit the status, so the visible ones close up.
    m_edit = addButton(QStringLiteral("editMenu"), tr("編輯"), Action::Edit, false);
    m_preview = addButton(QStringLiteral("previewMenu"), tr("預覽"), Action::Preview, false);
    m_republish = addButton(QStringLiteral("republishMenu"), tr("發佈更新"), Action::Republish, true);
    m_unpublish = addButton(QStringLiteral("unpublishMenu"), tr("下架"), Action::Unpublish, false);
    m_publish = addButton(QStringLiteral("publishMenu"), tr("發佈"), Action::Publish, true);
    // Made by hand rather than by `addButton` because its click opens the menu and requests no
    // action itself.
    m_more = new KitButton(QString(), KitButton::Style::Borderless, m_actions);
    m_more->setObjectName(QStringLiteral("moreMenu"));
    m_more->setSymbol(QStringLiteral("ellipsis.circle"));
    m_more->setAccessibleName(tr("更多動作"));
    actions->addWidget(m_more);
    actions->addStretch(1);
    column->addWidget(m_actions);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("richMenuMenu"));
    m_duplicate = m_menu->addAction(tr("複製一份"));
    m_duplicate->setObjectName(QStringLiteral("duplicateMenu"));
    // The id is read when the entry is triggered, not when it is connected, so it follows the
    // design shown last.
    connect(m_duplicate, &QAction::triggered, this, [this] { Q_EMIT actionRequested(Action::Duplicate, m_state.design.id); });
    m_delete = m_menu->addAction(tr("刪除"));
    m_delete->setObjectName(QStringLiteral("deleteMenu"));
    connect(m_delete, &QAction::triggered, this, [this] { Q_EMIT actionRequested(Action::Delete, m_state.design.id); });
    // `popup` returns at once, unlike `exec`, and the point is the button's lower left corner in
    // screen coordinates.
    connect(m_more, &KitButton::clicked, this,
            [this] { m_menu->popup(m_more->mapToGlobal(QPoint(0, m_more->QWidget::height()))); });
}

// Appends a small button to the actions row and ties it to one action. `m_actions` and its layout
// must exist already. The action is captured by value, while the design id is looked up at each
// click.
KitButton *RichMenuRow::addButton(const QString &name, const QString &label, Action action, bool prominent)
{
    auto *button = new KitButton(label, prominent ? KitButton::Style::Prominent : KitButton::Style::Bordered, m_actions);
    button->setObjectName(name);
    button->setControlSize(KitButton::Size::Small);
    if (prominent)
        button->setTint(Theme::line());
    connect(button, &KitButton::clicked, this, [this, action] { Q_EMIT actionRequested(action, m_state.design.id); });
    m_actions->layout()->addWidget(button);
    return button;
}

// Gives null for the two actions that live in the menu; `menuAction` finds those. The switch has
// no default, so a compiler can warn when an action is added and not handled here.
KitButton *RichMenuRow::button(Action action) const
{
    switch (action) {
    case Action::Edit:
        return m_edit;
    case Action::Preview:
        return m_preview;
    case Action::Publish:
        return m_publish;
    case Action::Republish:
        return m_republish;
    case Action::Unpublish:
        return m_unpublish;
    case Action::Duplicate:
    case Action::Delete:
        return nullptr;
    }
    return nullptr;
}

// The counterpart of `button`: null for every action that has a button of its own.
QAction *RichMenuRow::menuAction(Action action) const
{
    if (action == Action::Duplicate)
        return m_duplicate;
    if (action == Action::Delete)
        return m_delete;
    return nullptr;
}

// Brings every widget in line with `state`. Calling it again with an equal state is harmless: the
// thumbnail skips a picture whose key is unchanged, and `stepChanged` stays silent.
void RichMenuRow::display(const State &state)
{
    // Must be compared before `m_state` is overwritten, or the two would always be equal. A first
    // state without a step counts as no change, since the stored step starts empty.
    const bool newStep = state.step != m_state.step;
    m_state = state;
    const RichMenuDesign &design = state.design;
    m_thumb->setDesign(design, design.defaultTab, state.photoDir);
    m_name->setText(design.name);
    m_status->setText(RichMenuText::statusLabel(design.status));
    m_status->setColor(RichMenuText::statusColor(design.status));
    m_changes->setVisible(state.hasChanges);
    m_summary->setText(RichMenuText::summary(design));
    // Follows the publication record, not the status, so the date shows whenever the design
    // carries one.
    m_published->setVisible(design.published.has_value());
    if (design.published)
        m_published->setText(tr("發佈於 ") + DateTimeFormat::dateTime(design.published->publishedAt));
    m_issueRow->setVisible(!state.issueLine.isEmpty());
    m_issue->setText(state.issueLine);
    m_stepRow->setVisible(!state.step.isEmpty());
    m_step->setText(state.step);
    // A published design offers unpublishing, plus republishing if it was edited since. A draft or
    // an unpublished one offers publishing, greyed out until `canPublish` holds.
    const bool published = design.status == RichMenuStatus::Published;
    m_republish->setVisible(published && state.hasChanges);
    m_unpublish->setVisible(published);
    m_publish->setVisible(!published);
    m_publish->setEnabled(state.canPublish);
    // Disabling the container disables all its buttons, including the one that opens the menu,
    // without touching their own enabled flags; `m_publish` keeps its setting from the line above.
    m_actions->setEnabled(state.actionsEnabled);
    setAccessibleName(design.name);
    // Emitted last, so a listener that looks at the row finds it fully updated.
    if (newStep)
        Q_EMIT stepChanged(state.step);
}

} // namespace OstrelApp
