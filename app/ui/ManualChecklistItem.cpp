/*
 * Shows one tick-it-yourself step as a row of box, text, pill and optional detail and link. The
 * row stores no tick: a click is passed to the ManualChecklist, whose changed signal leads back to
 * refresh, which reads the tick again and updates box and pill. Rows sharing a checklist and key
 * therefore stay in step.
 */
#include "app/ui/ManualChecklistItem.h"

#include "app/ui/ManualChecklist.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

// The checklist is kept by reference and must outlive the row.
ManualChecklistItem::ManualChecklistItem(ManualChecklist &checklist, const QString &key, const QString &text,
                                         const std::optional<QString> &detail,
                                         const std::optional<ChecklistLink> &link, QWidget *parent)
    : QWidget(parent)
    , m_checklist(checklist)
    , m_key(key)
{
    setObjectName(QStringLiteral("manualChecklistItem"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_box = new QCheckBox(this);
    m_box->setObjectName(QStringLiteral("checklistBox"));
    m_box->setAccessibleName(text);
    row->addWidget(m_box, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    m_text = new TextLabel(text, 12.5, QFont::Normal, namedColor(NamedColor::PrimaryText), this);
    m_text->setObjectName(QStringLiteral("checklistText"));
    m_text->setWordWrap(true);
    line->addWidget(m_text, 1);
    m_pill = new StatusPill(QString(), namedColor(NamedColor::Gray), false, this);
    m_pill->setObjectName(QStringLiteral("checklistPill"));
    line->addWidget(m_pill, 0, Qt::AlignTop);
    column->addLayout(line);
    if (detail) {
        m_detail = new TextLabel(*detail, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
        m_detail->setObjectName(QStringLiteral("checklistDetail"));
        m_detail->setWordWrap(true);
        column->addWidget(m_detail);
    }
    m_link = ChecklistItem::makeLink(link, this);
    // There may be no link to show, so linkButton() can return null, as detailLabel() does without
    // a detail.
    if (m_link)
        column->addWidget(m_link, 0, Qt::AlignLeft);
    row->addLayout(column, 1);

    // A click only: the box is set from the settings, never the other way round.
    connect(m_box, &QCheckBox::clicked, this, [this](bool on) { m_checklist.setDone(m_key, on); });
    connect(&m_checklist, &ManualChecklist::changed, this, &ManualChecklistItem::refresh);
    // Sets the first state; until then the pill has no text.
    refresh();
}

bool ManualChecklistItem::isDone() const
{
    return m_checklist.isDone(m_key);
}

void ManualChecklistItem::refresh()
{
    const bool done = isDone();
    // setChecked does not emit clicked, so showing a stored tick never writes it back to the
    // checklist.
    m_box->setChecked(done);
    m_pill->setText(done ? tr("已完成") : tr("請自行確認"));
    m_pill->setColor(done ? Theme::line() : namedColor(NamedColor::Gray));
}

} // namespace OstrelApp
