#include "app/wizard/WizardKit.h"

#include "app/ui/AppLinks.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

TintedBox::TintedBox(const DynamicColor &color, qreal opacity, qreal radius, QWidget *parent)
    : FilledPanel(color.withOpacity(opacity), radius, parent)
    , m_column(new QVBoxLayout(this))
{
}

CheckRow::CheckRow(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_symbol = new IconView(QString(), 18);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new TextLabel(title, 13, QFont::DemiBold);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_detail = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setWordWrap(true);
    texts->addWidget(m_detail);
    m_hint = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::Orange));
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(0, 2, 0, 0);
    texts->addWidget(m_hint);
    row->addLayout(texts, 1);
    show(State::Checking, QString());
}

void CheckRow::show(State state, const QString &detail, const QString &hint)
{
    m_state = state;
    switch (state) {
    case State::Met:
        m_symbol->setSymbol(QStringLiteral("checkmark.circle.fill"));
        m_symbol->setColor(Theme::line());
        break;
    case State::NotMet:
        m_symbol->setSymbol(QStringLiteral("xmark.circle.fill"));
        m_symbol->setColor(namedColor(NamedColor::Red));
        break;
    case State::Checking:
        m_symbol->setSymbol(QStringLiteral("circle.dotted"));
        m_symbol->setColor(namedColor(NamedColor::SecondaryText));
        break;
    }
    m_detail->setText(detail);
    m_hint->setText(hint);
    m_hint->setVisible(state == State::NotMet && !hint.isEmpty());
}

Bubble::Bubble(const QString &text, const DynamicColor &fill, qreal opacity, QWidget *parent)
    : FilledPanel(fill.withOpacity(opacity), 14, parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    m_label = new TextLabel(QString(), 13.5);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(m_label);
    setText(text);
}

void Bubble::setText(const QString &text)
{
    m_label->setText(text);
    // A wrapping label asks for little width; a bubble takes its text's width up
    // to that of a chat column, so short texts stay short and long ones wrap there.
    const int natural = QFontMetrics(m_label->font()).horizontalAdvance(text) + 2;
    m_label->setMinimumWidth(std::min(natural, maximumTextWidth));
}

WaitingColumn waitingColumn(const QString &resultName)
{
    auto *row = new QWidget;
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *waiting = new WaitingRow;
    waiting->setObjectName(QStringLiteral("waiting"));
    column->addWidget(waiting);
    auto *result = new QWidget;
    result->setObjectName(resultName);
    auto *resultColumn = new QVBoxLayout(result);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(12);
    column->addWidget(result);
    return WaitingColumn{row, waiting, result, resultColumn};
}

WaitingRow::WaitingRow(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_spinner = new Spinner(14);
    m_spinner->start();
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_text = new TextLabel(QString(), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_text->setObjectName(QStringLiteral("waitingText"));
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
}

KitButton *webLink(const QString &title, const QUrl &url, qreal pixels, QWidget *parent)
{
    auto *link = new KitButton(title, KitButton::Style::Plain, parent);
    link->setLabelFont(KitFont::font(pixels));
    link->setLabelColor(namedColor(NamedColor::Blue));
    link->setCursor(Qt::PointingHandCursor);
    link->setToolTip(url.toString());
    // (Hidden only: showing a widget before it has a parent would open a window.)
    if (!url.isValid() || url.isEmpty())
        link->hide();
    QObject::connect(link, &KitButton::clicked, link, [url] { AppLinks::open(url); });
    return link;
}

} // namespace OstrelApp
