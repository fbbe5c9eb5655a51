/*
 * Builds the widgets that show parsed release notes: a bordered panel for one release, and a
 * tinted card that greets the user after an update. Both create their children in the constructor
 * from a ChangelogEntry and offer no way to take another one, so different notes need new widgets.
 * Category names, colours and headings come from the ChangelogStyle functions, and both
 * backgrounds go through paintPanel with colours resolved at paint time. The card's buttons call
 * the AppModel through a stored pointer, so the model has to outlive the card.
 */
#include "app/pages/Updates/ChangelogViews.h"

#include "app/model/AppModel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/update/Changelog.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace OstrelApp {

using Ostrel::ChangelogEntry;

namespace ChangelogStyle {

QString label(ChangelogEntry::Category category)
{
    return Ostrel::enumToString(category);
}

DynamicColor color(ChangelogEntry::Category category)
{
    switch (category) {
    case ChangelogEntry::Category::Added:
        return Theme::line();
    case ChangelogEntry::Category::Changed:
        return namedColor(NamedColor::Blue);
    case ChangelogEntry::Category::Fixed:
        return namedColor(NamedColor::Orange);
    case ChangelogEntry::Category::Note:
        return namedColor(NamedColor::Purple);
    case ChangelogEntry::Category::Other:
        break;
    }
    // Reached for Other, which has no colour of its own. The entry view makes no capsule for that
    // category, so this default value is not painted there.
    return {};
}

QString heading(const ChangelogEntry &entry)
{
    // The translation context is named explicitly because a free function has no class whose tr()
    // it could use.
    return entry.version ? QCoreApplication::translate("ChangelogEntryView", "版本 ") + *entry.version : entry.title;
}

} // namespace ChangelogStyle

namespace {

// The category's label on a capsule of its colour.
class Capsule final : public QWidget
{
public:
    // Measures the text once and fixes the widget's size to it: 12 pixels wider and 4 higher than
    // the text, which is drawn centred. Rounding up keeps a fractional width from clipping the
    // last glyph, so an advance of 21.3 gives 33.3 and then 34 pixels.
    Capsule(const QString &text, DynamicColor color)
        : m_text(text)
        , m_color(std::move(color))
    {
        setObjectName(QStringLiteral("categoryCapsule"));
        m_font = KitFont::font(10.5, QFont::Bold);
        const QFontMetricsF metrics(m_font);
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(m_text) + 12)), int(std::ceil(metrics.height() + 4)));
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved anew for each paint, so a theme change shows at the next repaint.
        // The fill takes 15% of the colour's own alpha, while the text keeps the full colour.
        QColor fill = m_color.resolve();
        fill.setAlphaF(fill.alphaF() * 0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF box(rect());
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(m_color.resolve());
        painter.setFont(m_font);
        painter.drawText(box, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    DynamicColor m_color;
    QFont m_font;
};

// A label of at most two lines at its width, cut at the end with an ellipsis.
class TwoLineLabel final : public TextLabel
{
public:
    // The base label starts empty and m_full keeps the whole text, because text() may later hold a
    // shortened form. The tooltip carries the whole text either way.
    TwoLineLabel(const QString &text, qreal pixels)
        : TextLabel(QString(), pixels)
        , m_full(text)
    {
        setWordWrap(true);
        setText(m_full);
        setToolTip(m_full);
    }
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The text is set only when it really differs, since setting it can ask for a new layout
        // and so lead back here.
        TextLabel::resizeEvent(event);
        const QString shown = limited(width());
        if (shown != text())
            setText(shown);
    }

private:
    // Lays the text out at the given width to find where its lines break. It starts from m_full
    // each time, so a label that grows wider gets back the words it had lost.
    QString limited(int width) const
    {
        // Without a usable width there is nothing to measure against, so the text stays whole
        // until a real resize.
        if (width <= 0)
            return m_full;
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << line;
        }
        layout.endLayout();
        if (lines.size() <= 2)
            return m_full;
        // The first line is kept as it is and everything from the second line's start is elided to
        // one line's width. If line two begins at character 20, the result is the first 20
        // characters plus the shortened rest. Newlines in that rest become spaces so that it stays
        // on one line.
        const int start = lines.at(1).textStart();
        return m_full.left(start) + fontMetrics().elidedText(m_full.mid(start).replace(u'\n', u' '), Qt::ElideRight, width);
    }

    QString m_full;
};

// Opens its own painter on the widget, so it has to be called from that widget's paintEvent with
// no other painter active there.
void paintPanel(QWidget *widget, const QColor &fill, const QColor &edge, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole edge inside
    // the widget.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

// Optional parts are created only when the entry calls for them, so the accessors for date, pills
// and summary return null otherwise.
ChangelogEntryView::ChangelogEntryView(const ChangelogEntry &entry, const QString &runningVersion, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("changelogEntry"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto *headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    m_heading = new TextLabel(ChangelogStyle::heading(entry), 14, QFont::Bold);
    m_heading->setObjectName(QStringLiteral("changelogHeading"));
    headingRow->addWidget(m_heading, 0, Qt::AlignVCenter);
    if (entry.version && entry.date) {
        m_date = new TextLabel(*entry.date, 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_date->setObjectName(QStringLiteral("changelogDate"));
        m_date->setFont(KitFont::monospaced(12));
        headingRow->addWidget(m_date, 0, Qt::AlignVCenter);
    }
    // This is an exact string comparison, so "1.2" does not match a running "1.2.0". A release
    // older than the running one gets neither this pill nor the next.
    if (entry.version && *entry.version == runningVersion) {
        m_current = new StatusPill(tr("目前版本"), Theme::line(), true);
        m_current->setObjectName(QStringLiteral("currentVersionPill"));
        headingRow->addWidget(m_current, 0, Qt::AlignVCenter);
    }
    if (entry.version && Ostrel::Changelog::isNewer(*entry.version, runningVersion)) {
        m_notInstalled = new StatusPill(tr("還沒安裝"), namedColor(NamedColor::Orange), true);
        m_notInstalled->setObjectName(QStringLiteral("notInstalledPill"));
        headingRow->addWidget(m_notInstalled, 0, Qt::AlignVCenter);
    }
    headingRow->addStretch(1);
    column->addLayout(headingRow);
    if (!entry.summary.isEmpty()) {
        m_summary = new TextLabel(entry.summary, 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
        m_summary->setObjectName(QStringLiteral("changelogSummary"));
        m_summary->setWordWrap(true);
        column->addWidget(m_summary);
    }
    for (const ChangelogEntry::Item &item : entry.items) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // Other items get no capsule, so positions in m_capsules and m_items can differ: Added,
        // Other, Fixed yields three labels but two capsules.
        if (item.category != ChangelogEntry::Category::Other) {
            auto *capsule = new Capsule(ChangelogStyle::label(item.category), ChangelogStyle::color(item.category));
            m_capsules << capsule;
            row->addWidget(capsule, 0, Qt::AlignTop);
        }
        auto *text = new TextLabel(item.text, 12.5);
        text->setObjectName(QStringLiteral("changelogItem"));
        text->setWordWrap(true);
        m_items << text;
        row->addWidget(text, 1);
        column->addLayout(row);
    }
}

void ChangelogEntryView::paintEvent(QPaintEvent *)
{
    paintPanel(this, Theme::card().resolve(), Theme::border().resolve(), 12);
}

// Puts the category into the text itself, so that TwoLineLabel can wrap and cut the line as one
// string.
QString WhatsNewCard::itemLine(const ChangelogEntry::Item &item)
{
    QString line = QStringLiteral("・");
    if (item.category != ChangelogEntry::Category::Other)
        line += ChangelogStyle::label(item.category) + QStringLiteral("：");
    return line + item.text;
}

WhatsNewCard::WhatsNewCard(AppModel &model, const ChangelogEntry &entry, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("whatsNewCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconBadge(QStringLiteral("sparkles"), namedColor(NamedColor::Purple), 30), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new TextLabel(tr("Vorsk已更新到 ") + entry.version.value_or(model.appVersion()), 14, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("whatsNewTitle"));
    texts->addWidget(m_title);
    texts->addWidget(new TextLabel(tr("這一版的重點"), 12, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    header->addLayout(texts, 1);
    m_all = new KitButton(tr("看全部更新記錄"));
    m_all->setObjectName(QStringLiteral("allReleaseNotes"));
    header->addWidget(m_all, 0, Qt::AlignVCenter);
    m_dismiss = new KitButton(tr("知道了"), KitButton::Style::Prominent);
    m_dismiss->setObjectName(QStringLiteral("dismissWhatsNew"));
    m_dismiss->setTint(Theme::line());
    header->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // Eight items give five lines, three give three, and an empty list gives none.
    for (qsizetype i = 0; i < std::min<qsizetype>(shownItems, entry.items.size()); ++i) {
        auto *line = new TwoLineLabel(itemLine(entry.items.at(i)), 12.5);
        line->setObjectName(QStringLiteral("whatsNewItem"));
        m_items << line;
        column->addWidget(line);
    }
    AppModel *m = &model;
    // The card is the context object, so Qt drops these connections when it is destroyed.
    connect(m_all, &KitButton::clicked, this, [m] { m->setSelectedPage(Page::Updates); });
    connect(m_dismiss, &KitButton::clicked, this, [m] { m->dismissWhatsNew(); });
}

void WhatsNewCard::paintEvent(QPaintEvent *)
{
    const QColor purple = namedColor(NamedColor::Purple).resolve();
    QColor fill = purple;
    // Sets the alpha outright instead of scaling it as Capsule does.
    fill.setAlphaF(0.07);
    QColor edge = purple;
    edge.setAlphaF(0.25);
    paintPanel(this, fill, edge, 14);
}

} // namespace OstrelApp
