/*
 * Lays out one row: the badge, then the title above the subtitle, then the accessory when the
 * caller gave one.
 */
#include "app/ui/PageHeader.h"

#include "app/ui/IconBadge.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

PageHeader::PageHeader(const Info &info, QWidget *accessory, QWidget *parent)
    : QWidget(parent)
    , m_accessory(accessory)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_badge = new IconBadge(info.icon, info.tint, 40, this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new TextLabel(info.title, 24, QFont::Bold);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_subtitle = new TextLabel(info.subtitle, 13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    // A long subtitle wraps to more lines instead of forcing the page to be wider.
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch of 1 gives the texts the spare width, which keeps the accessory at the right
    // end.
    row->addLayout(texts, 1);
    if (accessory) {
        // The header owns the accessory from here on and destroys it with itself.
        accessory->setParent(this);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
}

} // namespace OstrelApp
