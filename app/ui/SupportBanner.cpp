/*
 * Builds a row of badge, two texts and a button on a tinted panel that it paints itself. The
 * contents are set at construction; after that the banner only repaints and, on a click, opens the
 * channel address from AppLinks.
 */
#include "app/ui/SupportBanner.h"

#include "app/ui/AppLinks.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

SupportBanner::SupportBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("supportBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 13, 16, 13);
    row->setSpacing(14);
    row->addWidget(new IconBadge(QStringLiteral("heart.fill"), namedColor(NamedColor::Pink), 34, this), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new TextLabel(tr("Vorsk免費開放給大家使用"), 13.5, QFont::DemiBold));
    auto *note = new TextLabel(tr("如果它幫你省下了回訊息的時間，歡迎到我的 YouTube 頻道看看，喜歡的話可以加入頻道會員支持後續開發。"),
                               12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    // Wrapping lets the long note take more lines as the banner narrows instead of demanding its
    // full width.
    note->setWordWrap(true);
    texts->addWidget(note);
    // The texts take the spare width, so the button stays at the far edge at its own size.
    row->addLayout(texts, 1);
    // The texts keep at least 14 px from the button (the 12 of the design and more).
    m_youtube = new KitButton(tr("前往 YouTube 頻道"), KitButton::Style::Prominent, this);
    m_youtube->setObjectName(QStringLiteral("bannerYoutubeButton"));
    m_youtube->setSymbol(QStringLiteral("play.rectangle.fill"));
    m_youtube->setTint(namedColor(NamedColor::Red));
    row->addWidget(m_youtube, 0, Qt::AlignVCenter);
    connect(m_youtube, &KitButton::clicked, this, [] { AppLinks::open(AppLinks::youtube()); });
    // Maximum in height: the banner does not grow past its hint when the page has room to spare.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void SupportBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const DynamicColor &pink = namedColor(NamedColor::Pink);
    // Fill and border are the same pink at two strengths, the border the stronger.
    KitPaint::roundedPanel(painter, QRectF(rect()), 14, pink.withOpacity(0.07).resolve(),
                           pink.withOpacity(0.22).resolve());
}

} // namespace OstrelApp
