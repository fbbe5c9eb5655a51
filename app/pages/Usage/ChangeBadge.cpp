/*
 * Displays a relative change as an icon, an amount and a comparison label, or as a single label
 * when there is no change to show. All the parts are created once, and setChange switches between
 * the two forms by updating texts and visibility. The badge's text and symbol are then read back
 * from whichever parts are visible.
 */
#include "app/pages/Usage/ChangeBadge.h"

#include "app/pages/Usage/UsageLook.h"
#include "app/ui/IconView.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace OstrelApp {

ChangeBadge::ChangeBadge(std::optional<double> change, const QString &label, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_compact(compact)
{
    setObjectName(QStringLiteral("changeBadge"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 0 : 8, compact ? 0 : 3, compact ? 0 : 8, compact ? 0 : 3);
    row->setSpacing(4);
    const DynamicColor tone = namedColor(NamedColor::SecondaryText);
    m_none = new TextLabel(QString(), 11.5, QFont::Normal, tone);
    row->addWidget(m_none);
    m_icon = new IconView(QString(), 9.5, tone);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_amount = new TextLabel(QString(), 11.5, QFont::DemiBold, tone);
    m_versus = new TextLabel(QString(), 11.5, QFont::Normal, tone);
    row->addWidget(m_amount);
    row->addWidget(m_versus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to come last, since it fills and shows or hides the parts created above.
    setChange(change, label);
}

// Takes a fraction, so 0.25 means 25 %. The parts of the form not in use keep their old text and
// are merely hidden.
void ChangeBadge::setChange(std::optional<double> change, const QString &label)
{
    // Only what differs is touched: the page sets the same change again on
    // every reading, and an untouched badge is not painted again.
    const bool none = !change.has_value();
    if (none) {
        if (m_none->text() != label + tr("無資料"))
            m_none->setText(label + tr("無資料"));
    } else {
        const QString symbol = symbolFor(*change);
        if (m_icon->symbol() != symbol)
            m_icon->setSymbol(symbol);
        if (m_amount->text() != amountText(*change))
            m_amount->setText(amountText(*change));
        if (m_versus->text() != tr("較") + label)
            m_versus->setText(tr("較") + label);
    }
    UsageLook::setShown(m_none, none);
    UsageLook::setShown(m_icon, !none);
    UsageLook::setShown(m_amount, !none);
    UsageLook::setShown(m_versus, !none);
    // Comes after the visibility changes, because text() chooses its form by what is shown.
    setAccessibleName(text());
}

// The limits themselves count as equal. A change of 0.0004 gets the equal sign, matching its
// amount of "0.0%".
QString ChangeBadge::symbolFor(double change)
{
    if (change > 0.0005)
        return QStringLiteral("arrow.up.right");
    if (change < -0.0005)
        return QStringLiteral("arrow.down.right");
    return QStringLiteral("equal");
}

// The sign is dropped, as the arrow carries it: −0.053 gives "5.3%" and 0.25 gives "25%". The
// format is chosen before rounding, so 0.0996 reads "10.0%" but 0.1 reads "10%".
QString ChangeBadge::amountText(double change)
{
    const double size = std::abs(change);
    return QString::asprintf(size < 0.1 ? "%.1f" : "%.0f", size * 100.0) + u'%';
}

// isVisibleTo asks whether the label would show if the badge did. That makes the answer right even
// before the badge is on screen, as during construction.
QString ChangeBadge::text() const
{
    return m_none->isVisibleTo(this) ? m_none->text() : m_amount->text() + m_versus->text();
}

QString ChangeBadge::symbol() const
{
    return m_icon->isVisibleTo(this) ? m_icon->symbol() : QString();
}

void ChangeBadge::paintEvent(QPaintEvent *)
{
    if (m_compact)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box = QRectF(rect());
    // A radius of half the height makes the ends full semicircles at any size.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, namedColor(NamedColor::PrimaryText).withOpacity(0.06).resolve());
}

} // namespace OstrelApp
