/*
 * Lays out a settings row once, in the constructor: the fixed-width label column on the left, then
 * the control. The chosen alignment applies to both, and label and help stack inside the column.
 * help() and control() return null when none was given.
 */
#include "app/ui/FormRow.h"

#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

FormRow::FormRow(const QString &label, const std::optional<QString> &help, Alignment alignment, QWidget *control,
                 QWidget *parent)
    : QWidget(parent)
    , m_control(control)
{
    const Qt::Alignment vertical = alignment == Alignment::Top ? Qt::AlignTop : Qt::AlignVCenter;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(spacing);

    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("formLabelColumn"));
    m_column->setFixedWidth(labelWidth);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, alignment == Alignment::Top ? 5 : 0, 0, 0);
    column->setSpacing(4);
    m_label = new TextLabel(label, 13, QFont::Medium);
    m_label->setObjectName(QStringLiteral("formLabel"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_label);
    if (help) {
        m_help = new TextLabel(*help, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_help->setObjectName(QStringLiteral("formHelp"));
        m_help->setWordWrap(true);
        m_help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(m_help);
    }
    // Stretch 0 here and 1 for the control leaves the control all the width beyond the label
    // column.
    row->addWidget(m_column, 0, vertical);

    if (control) {
        // The row becomes the control's parent and so its owner. The size policy is read only now,
        // so the control needs its final policy before it is passed in.
        control->setParent(this);
        // A flexible control takes the whole width; a fixed one sits at the
        // column line.
        if (control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
            row->addWidget(control, 1, vertical);
        else
            row->addWidget(control, 1, vertical | Qt::AlignLeft);
    }
}

} // namespace OstrelApp
