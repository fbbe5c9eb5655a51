/*
 * Shows one tag in a capsule whose text, cross, fill and outline share one tint. A click on the
 * cross only emits removeRequested with the tag; the chip neither hides nor deletes itself, which
 * is left to the receiver.
 */
#include "app/ui/TagChip.h"

#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace OstrelApp {

TagChip::TagChip(const QString &text, DynamicColor tint, bool removable, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_tint(std::move(tint))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(5);
    auto *label = new TextLabel(text, 12, QFont::Medium, m_tint, this);
    label->setObjectName(QStringLiteral("tagText"));
    row->addWidget(label, 0, Qt::AlignVCenter);
    // For a chip that is not removable m_remove stays null, so users of removeButton() must check
    // it.
    if (removable) {
        m_remove = new KitButton(QString(), KitButton::Style::Plain, this);
        m_remove->setObjectName(QStringLiteral("tagRemove"));
        m_remove->setSymbol(QStringLiteral("xmark"));
        m_remove->setSymbolSize(8.5);
        m_remove->setLabelColor(m_tint);
        // Tab reaches the cross, but a mouse click does not move the focus to it.
        m_remove->setFocusPolicy(Qt::TabFocus);
        row->addWidget(m_remove, 0, Qt::AlignVCenter);
        connect(m_remove, &KitButton::clicked, this, [this] { Q_EMIT removeRequested(m_text); });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF body(0, 0, width(), height());
    // A radius of half the height makes the ends round.
    KitPaint::roundedPanel(painter, body, body.height() / 2, m_tint.withOpacity(fillOpacity).resolve(),
                           m_tint.withOpacity(outlineOpacity).resolve());
}

} // namespace OstrelApp
