/*
 * Shows one broadcast as a card and turns clicks on its buttons and menu into actionRequested
 * signals; it carries out no action itself. The constructor builds the lasting parts, namely name,
 * status, date, detail and menu, and they stay blank or generic until display() is called. Each
 * display() stores the broadcast, refills those parts and rebuilds the area below them, with
 * progress, notes and buttons chosen by status. Signals take the id from the stored broadcast at
 * the click, so display() must come before an action can mean anything.
 */
#include "app/pages/Broadcast/BroadcastRow.h"

#include "app/pages/Broadcast/BroadcastText.h"
#include "app/pages/Broadcast/BroadcastWidgets.h"
#include "app/ui/Callout.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;
using BroadcastUi::text;

// Builds what survives from one display() to the next. The menu's connections are made once and
// read m_broadcast.id when triggered, so they serve whichever broadcast was displayed last.
BroadcastRow::BroadcastRow(QWidget *parent) : Card(parent)
{
    setObjectName(QStringLiteral("broadcastRow"));
    QVBoxLayout *column = nullptr;
    m_body = BroadcastUi::column(column, 10, 16);
    addRow(m_body);

    QHBoxLayout *title = nullptr;
    column->addWidget(BroadcastUi::row(title, 8));
    // One line, a name too long for the row ending in an ellipsis.
    m_name = new ElidedLabel(QString(), 14.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this);
    m_name->setObjectName(QStringLiteral("broadcastName"));
    m_name->setElideMode(Qt::ElideRight);
    // Ignoring the label's own width lets the row shrink below a long name; the label then takes
    // the room that is left and elides.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status = new StatusPill(QString(), namedColor(NamedColor::Gray), true);
    m_status->setObjectName(QStringLiteral("broadcastStatus"));
    m_updated = text(QString(), 11.5, QFont::Normal, namedColor(NamedColor::TertiaryText), false);
    m_updated->setObjectName(QStringLiteral("broadcastUpdated"));
    title->addWidget(m_name, 1);
    title->addWidget(m_status, 0, Qt::AlignVCenter);
    title->addStretch(0);
    title->addWidget(m_updated);

    m_detail = text(QString(), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_detail->setObjectName(QStringLiteral("broadcastDetail"));
    // The detail is built from the broadcast's data, so it is shown literally rather than as
    // markup.
    m_detail->setTextFormat(Qt::PlainText);
    column->addWidget(m_detail);

    QVBoxLayout *dynamic = nullptr;
    // Holds everything display() throws away and builds again, so the widgets above it keep their
    // identity.
    m_dynamic = BroadcastUi::column(dynamic, 10);
    column->addWidget(m_dynamic);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("broadcastMenu"));
    m_duplicate = m_menu->addAction(tr("複製一份"));
    m_duplicate->setObjectName(QStringLiteral("duplicate"));
    connect(m_duplicate, &QAction::triggered, this,
            [this] { Q_EMIT actionRequested(Action::Duplicate, m_broadcast.id); });
    m_delete = m_menu->addAction(tr("刪除"));
    m_delete->setObjectName(QStringLiteral("delete"));
    connect(m_delete, &QAction::triggered, this, [this] { Q_EMIT actionRequested(Action::Delete, m_broadcast.id); });
}

// Creates one action button and records it in m_buttons. The object name is the key for button()
// and buttonNames(), independent of the translated label. The action is fixed in the connection,
// while the id is read at the click.
void BroadcastRow::addButton(QLayout *layout, const QString &name, const QString &label, Action action, bool prominent,
                             bool destructive)
{
    auto *button = new KitButton(label, prominent ? KitButton::Style::Prominent : KitButton::Style::Plain);
    button->setObjectName(name);
    button->setControlSize(KitButton::Size::Small);
    if (prominent)
        button->setTint(Theme::line());
    if (destructive)
        button->setLabelColor(namedColor(NamedColor::Red));
    connect(button, &KitButton::clicked, this, [this, action] { Q_EMIT actionRequested(action, m_broadcast.id); });
    layout->addWidget(button);
    m_buttons << button;
}

// Returns null when the current status does not offer that button. Entries whose widget has been
// destroyed are skipped.
KitButton *BroadcastRow::button(const QString &name) const
{
    for (const QPointer<KitButton> &b : m_buttons) {
        if (b && b->objectName() == name)
            return b;
    }
    return nullptr;
}

// Gives the names in the order the buttons were added, so a draft yields "edit" and then "more".
QStringList BroadcastRow::buttonNames() const
{
    QStringList names;
    for (const QPointer<KitButton> &b : m_buttons) {
        if (b)
            names << b->objectName();
    }
    return names;
}

// Only Duplicate and Delete live in the menu; other actions give null. Delete gives null as well
// while display() has it hidden, that is, during a send.
QAction *BroadcastRow::menuAction(Action action) const
{
    if (action == Action::Duplicate)
        return m_duplicate;
    if (action == Action::Delete)
        return m_delete->isVisible() ? m_delete : nullptr;
    return nullptr;
}

void BroadcastRow::display(const Broadcast &b, const std::optional<AccountRuntime::BroadcastProgress> &progress,
                           const QList<ContentDeck> &decks)
{
    m_broadcast = b;
    m_name->setText(b.displayName());
    m_name->setToolTip(b.displayName());
    m_status->setText(BroadcastText::statusLabel(b.status));
    m_status->setColor(BroadcastText::statusColor(b.status));
    m_updated->setText(BroadcastText::dateTime(b.updatedAt));
    m_detail->setText(BroadcastText::detail(b, decks));
    setAccessibleName(b.displayName() + u'，' + BroadcastText::statusLabel(b.status));

    auto *dynamic = qobject_cast<QVBoxLayout *>(m_dynamic->layout());
    // The old widgets go first, then the pointers to them. A QPointer turns null by itself only
    // when its widget is destroyed, so clearing by hand makes the accessors report "not shown" at
    // once. Without it, button() could also find a button of the previous state.
    BroadcastUi::clear(dynamic);
    m_buttons.clear();
    m_bar.clear();
    m_progressText.clear();
    m_spinner.clear();
    m_missed.clear();
    m_error.clear();

    if (b.status == BroadcastStatus::Sending) {
        // Without progress, or with a total below 1, there is no fraction to draw, so a spinner
        // stands in for the bar. With done 30 and total 120 the bar is set to 30 of 120 and the
        // text beside it shows 30／120.
        if (!progress || progress->total < 1) {
            m_spinner = new Spinner(14);
            m_spinner->setObjectName(QStringLiteral("broadcastProgressSpinner"));
            auto *spinRow = new QHBoxLayout;
            spinRow->addWidget(m_spinner);
            spinRow->addStretch(1);
            dynamic->addLayout(spinRow);
        } else {
            QHBoxLayout *bar = nullptr;
            dynamic->addWidget(BroadcastUi::row(bar, 10));
            m_bar = new MeterBar;
            m_bar->setObjectName(QStringLiteral("broadcastProgress"));
            m_bar->setValue(double(progress->done), double(progress->total));
            bar->addWidget(m_bar, 1);
            m_progressText = text(tr("已處理 ") + QString::number(progress->done) + tr("／")
                                      + QString::number(progress->total) + tr(" 位"),
                                  11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), false);
            m_progressText->setObjectName(QStringLiteral("broadcastProgressText"));
            bar->addWidget(m_progressText);
        }
    }
    // Tested apart from the status, so the note and the error below can appear together, above the
    // buttons. scheduledAt is optional and is checked before its value is used.
    if (b.missedSchedule) {
        m_missed = new Callout(tr("排定的時間（") + (b.scheduledAt ? BroadcastText::dateTime(*b.scheduledAt) : QString())
                                   + tr("）Vorsk沒有在執行，所以沒有發出去。要現在補發，還是取消？"),
                               QStringLiteral("clock.badge.exclamationmark"), namedColor(NamedColor::Orange));
        m_missed->setObjectName(QStringLiteral("missedNote"));
        dynamic->addWidget(m_missed);
    }
    if (!b.lastError.isEmpty()) {
        m_error = text(b.lastError, 12, QFont::Normal, namedColor(NamedColor::Orange));
        m_error->setObjectName(QStringLiteral("broadcastError"));
        // The error text is shown as it is, without reading markup in it.
        m_error->setTextFormat(Qt::PlainText);
        dynamic->addWidget(m_error);
    }

    QHBoxLayout *actions = nullptr;
    dynamic->addWidget(BroadcastUi::row(actions, 8));
    // Adds the buttons particular to the status; those shared by several statuses follow after the
    // switch, which also fixes their order. A scheduled broadcast that was missed offers sending
    // now in place of editing, and can be cancelled either way.
    switch (b.status) {
    case BroadcastStatus::Draft:
        addButton(actions, QStringLiteral("edit"), tr("編輯與發送"), Action::Edit, false);
        break;
    case BroadcastStatus::Scheduled:
        if (b.missedSchedule)
            addButton(actions, QStringLiteral("sendMissed"), tr("現在補發"), Action::SendMissed, true);
        else
            addButton(actions, QStringLiteral("edit"), tr("編輯"), Action::Edit, false);
        addButton(actions, QStringLiteral("cancelSchedule"), tr("取消排程"), Action::CancelSchedule, false);
        break;
    case BroadcastStatus::Sending:
        // Only a send to a list can be stopped here; for another target this status adds no button
        // of its own.
        if (b.target == BroadcastTarget::List)
            addButton(actions, QStringLiteral("stop"), tr("停止"), Action::Stop, false, true);
        break;
    case BroadcastStatus::Partial:
        // A partial broadcast offers to go on only if the record itself says it can.
        if (b.canResume())
            addButton(actions, QStringLiteral("resume"), tr("續發給還沒收到的人"), Action::Resume, true);
        break;
    case BroadcastStatus::Unconfirmed:
        // LINE may have sent it: nothing goes again before the user has looked.
        addButton(actions, QStringLiteral("confirmNotSent"), tr("確認沒有送出"), Action::ConfirmNotSent, false);
        break;
    case BroadcastStatus::Done:
        break;
    }
    // Draft, scheduled and unconfirmed broadcasts do not count as started and so get no recipients
    // button. A partial list broadcast that can resume ends up with "resume", "recipients",
    // "stats" and "more", in that order.
    const bool started = b.status == BroadcastStatus::Sending || b.status == BroadcastStatus::Done
                         || b.status == BroadcastStatus::Partial;
    if (started && b.target == BroadcastTarget::List)
        addButton(actions, QStringLiteral("recipients"), tr("看名單"), Action::Recipients, false);
    if (b.status == BroadcastStatus::Done || b.status == BroadcastStatus::Partial) {
        addButton(actions, QStringLiteral("stats"), tr("成效"), Action::Stats, false);
        // addButton() returns nothing but appends to m_buttons, so last() is the statistics button
        // only as long as no other button is added in between.
        KitButton *stats = m_buttons.last();
        stats->setSymbol(QStringLiteral("chart.bar"));
        // Broadcasts sent before the statistics key was kept still open the
        // sheet, which says why LINE has nothing for them.
        stats->setToolTip(b.hasStats() ? tr("開封與點擊") : tr("0.9.0 以前發的群發沒有統計"));
    }

    // Built here rather than by addButton() because it opens the menu instead of requesting an
    // action. It is new at each display(), while the menu it opens stays the same.
    auto *more = new KitButton(QString(), KitButton::Style::Borderless);
    more->setObjectName(QStringLiteral("more"));
    more->setSymbol(QStringLiteral("ellipsis.circle"));
    more->setControlSize(KitButton::Size::Small);
    more->setAccessibleName(tr("更多動作"));
    // The action outlives this display, so its visibility is set both ways each time; otherwise it
    // would stay hidden once a send had ended.
    m_delete->setVisible(b.status != BroadcastStatus::Sending);
    // Opens the menu with its corner at the button's lower left, in screen coordinates. Capturing
    // the button is sound because the connection ends when the button, its sender, is destroyed.
    connect(more, &KitButton::clicked, this, [this, more] { m_menu->popup(more->mapToGlobal(QPoint(0, more->rect().height()))); });
    actions->addWidget(more);
    // Recorded like the others, so button() finds it by name; the stretch after it keeps the
    // buttons together at the leading end.
    m_buttons << more;
    actions->addStretch(1);
}

} // namespace OstrelApp
