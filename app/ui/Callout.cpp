/*
 * Lays out an icon beside a wrapping label and paints a rounded, tinted panel behind them. One
 * stored tint colours the icon, the fill and the outline; the last two are derived from it on each
 * paint. The text lives in the label alone, so setText() and text() go straight to it.
 */
#include "app/ui/Callout.h"

#include "app/ui/IconView.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace OstrelApp {

Callout::Callout(const QString &text, const QString &icon, DynamicColor tint, QWidget *parent)
    : QWidget(parent)
    , m_tint(std::move(tint))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    // Reads m_tint, since the parameter was already moved from in the initialiser list.
    m_icon = new IconView(icon, 14, m_tint, this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_text = new TextLabel(text, 12, QFont::Normal, namedColor(NamedColor::PrimaryText).withOpacity(0.85));
    m_text->setObjectName(QStringLiteral("calloutText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Adding the label to the row also gives it this widget as parent; it was created without one.
    row->addWidget(m_text, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

Callout *Callout::failure(const QString &text, QWidget *parent)
{
    auto *callout = new Callout(text, QStringLiteral("xmark.octagon.fill"), namedColor(NamedColor::Red), parent);
    callout->setObjectName(QStringLiteral("failureCallout"));
    return callout;
}

void Callout::setText(const QString &text)
{
    m_text->setText(text);
}

QString Callout::text() const
{
    return m_text->text();
}

void Callout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF body(0, 0, width(), height());
    KitPaint::roundedPanel(painter, body, radius, m_tint.withOpacity(fillOpacity).resolve(),
                           m_tint.withOpacity(outlineOpacity).resolve());
}

} // namespace OstrelApp
