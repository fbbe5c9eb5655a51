/*
 * Builds a tinted banner that names the manifest's version and the running one, with a button that
 * switches the model to the updates page. The texts are put together once in the constructor and
 * nothing here updates them, so another manifest needs a new banner. The button's handler keeps a
 * pointer to the model, which has to outlive the banner.
 */
#include "app/pages/Updates/UpdateBanner.h"

#include "app/model/AppModel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

UpdateAvailableBanner::UpdateAvailableBanner(AppModel &model, const Ostrel::UpdateManifest &manifest, QWidget *parent)
    : QWidget(parent)
    , m_version(manifest.version)
{
    setObjectName(QStringLiteral("updateBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    row->addWidget(new IconBadge(QStringLiteral("arrow.down.circle.fill"), namedColor(NamedColor::Orange), 30), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new TextLabel(tr("Vorsk有新版本 ") + manifest.version, 14, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("updateBannerTitle"));
    texts->addWidget(m_title);
    m_detail = new TextLabel(tr("目前是 ") + model.appVersion() + tr("。更新後設定、知識庫與對話都會保留。"), 12, QFont::Normal,
                             namedColor(NamedColor::SecondaryText));
    m_detail->setObjectName(QStringLiteral("updateBannerDetail"));
    m_detail->setWordWrap(true);
    texts->addWidget(m_detail);
    // The stretch gives the texts all the spare width, which keeps the button at the far end and
    // lets the detail line wrap.
    row->addLayout(texts, 1);
    m_open = new KitButton(tr("查看與下載"), KitButton::Style::Prominent);
    m_open->setObjectName(QStringLiteral("openUpdates"));
    m_open->setTint(Theme::line());
    row->addWidget(m_open, 0, Qt::AlignVCenter);
    AppModel *m = &model;
    connect(m_open, &KitButton::clicked, this, [m] { m->setSelectedPage(Page::Updates); });
}

void UpdateAvailableBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Resolved at each paint, so a theme change shows at the next repaint.
    const QColor orange = namedColor(NamedColor::Orange).resolve();
    QColor fill = orange;
    fill.setAlphaF(0.08);
    QColor edge = orange;
    edge.setAlphaF(0.28);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the 1-pixel edge inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace OstrelApp
