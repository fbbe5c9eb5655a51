#include "app/ui/InfoRow.h"

#include "app/ui/ElidedLabel.h"
#include "app/ui/IconView.h"
#include "app/ui/NamedColor.h"

#include <QHBoxLayout>

namespace OstrelApp {

InfoRow::InfoRow(const QString &label, const QString &icon, QWidget *value, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 11, 18, 11);
    // Gaps are spacings of their own: the 10 px after the symbol, at least 16 px
    // before the value.
    row->setSpacing(0);
    if (!icon.isEmpty()) {
        m_icon = new IconView(icon, 13, namedColor(NamedColor::SecondaryText), this);
        m_icon->setFixedWidth(18);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        row->addSpacing(10);
    }
    m_label = new ElidedLabel(label, 13, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_label->setElideMode(Qt::ElideRight);
    m_label->setObjectName(QStringLiteral("infoLabel"));
    // The caption is short and names the row: it keeps its whole text, and a
    // value too long for the rest of the row is the one that gets cut.
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_label->setMinimumWidth(m_label->sizeHint().width());
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addSpacing(minimumGap);
    row->addStretch(1);
    if (value) {
        value->setParent(this);
        row->addWidget(value, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
}

InfoRow::InfoRow(const QString &label, const QString &icon, const QString &value, QWidget *parent)
    : InfoRow(label, icon, new ElidedLabel(value, 13, QFont::Normal), parent)
{
    static_cast<ElidedLabel *>(m_value)->setElideMode(Qt::ElideRight);
    static_cast<ElidedLabel *>(m_value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setObjectName(QStringLiteral("infoValue"));
}

} // namespace OstrelApp
