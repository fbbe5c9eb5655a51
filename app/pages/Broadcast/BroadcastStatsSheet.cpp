/*
 * Puts a broadcast's statistics view above a row with a close button, in a dialog that sizes
 * itself to its content and paints its own background.
 */
#include "app/pages/Broadcast/BroadcastStatsSheet.h"

#include "app/model/AccountRuntime.h"
#include "app/pages/Usage/BroadcastStatsView.h"
#include "app/ui/KitButton.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

BroadcastStatsSheet::BroadcastStatsSheet(AppModel &model, AccountRuntime &rt, const Ostrel::Broadcast &broadcast,
                                         QWidget *parent)
    : QDialog(parent)
    , m_broadcastId(broadcast.id)
{
    setObjectName(QStringLiteral("broadcastStatsSheet"));
    setWindowTitle(tr("群發成效"));
    // Blocks the window it was opened from, while other top-level windows stay usable.
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The dialog follows the layout's size hint, so it grows or shrinks with the view and cannot
    // be resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_view = new BroadcastStatsView(model, rt, broadcast, this);
    column->addWidget(m_view);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch(1);
    m_close = new KitButton(tr("關閉"), KitButton::Style::Bordered);
    m_close->setObjectName(QStringLiteral("closeStats"));
    // Escape is the dialog's reject; the button is its only way out otherwise.
    connect(m_close, &KitButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    column->addLayout(buttons);
}

void BroadcastStatsSheet::paintEvent(QPaintEvent *)
{
    // The colour is resolved at each paint instead of being stored, so a repaint picks up the
    // current appearance.
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve());
}

} // namespace OstrelApp
