#include "app/pages/Usage/ShareBars.h"

#include "app/ui/ElidedLabel.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace OstrelApp {

namespace {

class Bar final : public QWidget
{
public:
    Bar(double percentage, bool unknown)
        : m_percentage(percentage)
        , m_unknown(unknown)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        const qreal r = box.height() / 2;
        QPainterPath track;
        track.addRoundedRect(box, r, r);
        painter.fillPath(track, namedColor(NamedColor::PrimaryText).withOpacity(0.06 / 0.85).resolve());
        QRectF filled = box;
        filled.setWidth(ShareBars::fillWidth(m_percentage, box.width()));
        QPainterPath fill;
        fill.addRoundedRect(filled, std::min(r, filled.width() / 2), r);
        const DynamicColor color = m_unknown ? namedColor(NamedColor::Gray).withOpacity(0.45)
                                             : namedColor(NamedColor::Teal).withOpacity(0.75);
        painter.fillPath(fill, color.resolve());
    }

private:
    double m_percentage;
    bool m_unknown;
};

} // namespace

qreal ShareBars::fillWidth(double percentage, qreal width)
{
    return std::max(std::min(percentage / 100.0, 1.0) * width, 2.0);
}

QString ShareBars::percentText(double percentage)
{
    return QString::asprintf("%.1f%%", percentage);
}

ShareBars::ShareBars(const QString &title, QList<Item> items, QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
{
    setObjectName(QStringLiteral("shareBars"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new TextLabel(title, 12, QFont::DemiBold));
    if (m_items.isEmpty()) {
        auto *none = new TextLabel(tr("沒有資料"), 11.5, QFont::Normal, namedColor(NamedColor::TertiaryText));
        none->setObjectName(QStringLiteral("shareBarsEmpty"));
        column->addWidget(none);
    }
    for (const Item &item : std::as_const(m_items)) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("shareRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *name = new ElidedLabel(item.label, 11.5);
        name->setElideMode(Qt::ElideRight);
        name->setFixedWidth(72);
        line->addWidget(name);
        line->addWidget(new Bar(item.percentage, item.key == u"unknown"), 1, Qt::AlignVCenter);
        auto *share = new TextLabel(percentText(item.percentage), 11, QFont::Normal,
                                    namedColor(NamedColor::SecondaryText));
        share->setFixedWidth(46);
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(share);
        row->setToolTip(item.label + tr("：") + QString::asprintf("%.1f", item.percentage) + u'%');
        column->addWidget(row);
    }
}

} // namespace OstrelApp
