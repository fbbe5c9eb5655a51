/*
 * Builds its content once, in the constructor: icon, title and an optional message stacked in one
 * centred column. The layout gives the labels their parent, and the accessor for the message
 * returns null when none was given.
 */
#include "app/ui/EmptyState.h"

#include "app/ui/IconView.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

EmptyState::EmptyState(const QString &icon, const QString &title, const std::optional<QString> &message,
                       QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 36, 0, 36);
    column->setSpacing(10);
    m_icon = new IconView(icon, 34, namedColor(NamedColor::TertiaryText), this);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = new TextLabel(title, 14, QFont::DemiBold, namedColor(NamedColor::SecondaryText));
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    if (message) {
        m_message = new TextLabel(*message, 12, QFont::Normal, namedColor(NamedColor::TertiaryText));
        m_message->setObjectName(QStringLiteral("emptyMessage"));
        m_message->setAlignment(Qt::AlignHCenter);
        m_message->setWordWrap(true);
        m_message->setMaximumWidth(messageWidth);
        // Centred between stretches rather than by an alignment flag, so the
        // column still asks the label for its wrapped height.
        auto *centred = new QHBoxLayout;
        centred->addStretch(1);
        // At 520 px the label stops at its 320 px maximum and the stretches share the other 200;
        // the weight of 100 against 1 lets it take nearly all of a narrower width.
        centred->addWidget(m_message, 100);
        centred->addStretch(1);
        column->addLayout(centred);
    }
    // The height is capped at the hint, so spare room in the host does not spread the parts.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

} // namespace OstrelApp
