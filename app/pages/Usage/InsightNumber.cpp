#include "app/pages/Usage/InsightNumber.h"

#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace OstrelApp {

InsightNumber::InsightNumber(const QString &title, std::optional<qint64> value, std::optional<QString> text,
                             std::optional<qint64> delta, const QString &deltaLabel, bool warn, QWidget *parent)
    : QWidget(parent)
    , m_warn(warn)
{
    setObjectName(QStringLiteral("insightNumber"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_value = new TextLabel(figure(value, text), 20, QFont::DemiBold,
                            warn ? namedColor(NamedColor::Red) : namedColor(NamedColor::PrimaryText));
    m_value->setObjectName(QStringLiteral("insightValue"));
    column->addWidget(m_value, 0, Qt::AlignRight);
    auto *caption = new QHBoxLayout;
    caption->setSpacing(4);
    m_title = new TextLabel(title, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_title->setObjectName(QStringLiteral("insightTitle"));
    caption->addWidget(m_title);
    if (delta) {
        m_delta = new TextLabel(deltaText(*delta, deltaLabel), 11, QFont::Medium,
                                *delta < 0 ? namedColor(NamedColor::Red) : Theme::line());
        m_delta->setObjectName(QStringLiteral("insightDelta"));
        caption->addWidget(m_delta);
    }
    column->addLayout(caption);
    column->setAlignment(caption, Qt::AlignRight);
    setAccessibleName(title + u' ' + m_value->text());
}

QString InsightNumber::figure(std::optional<qint64> value, const std::optional<QString> &text)
{
    if (text)
        return *text;
    if (value)
        return QLocale().toString(*value);
    return QStringLiteral("—");
}

QString InsightNumber::deltaText(qint64 delta, const QString &deltaLabel)
{
    return deltaLabel + u' ' + (delta >= 0 ? QStringLiteral("+") : QString()) + QString::number(delta);
}

QString InsightNumber::signedChange(std::optional<qint64> change)
{
    if (!change)
        return QStringLiteral("—");
    return (*change >= 0 ? QStringLiteral("+") : QString()) + QLocale().toString(*change);
}

} // namespace OstrelApp
