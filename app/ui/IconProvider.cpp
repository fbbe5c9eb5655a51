/*
 * Turns a symbol name into a tinted pixmap. The name is looked up in a table read once from a
 * resource, the glyph's SVG is rewritten as text to carry the colours, and the result is rendered
 * and cached. Painting goes through pixmap(), which asks the cache before any SVG is read. The
 * shared instance holds the table and the cache; the static SVG functions touch neither.
 */
#include "app/ui/IconProvider.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>

namespace OstrelApp {

namespace {

const QString symbolsResource = QStringLiteral(":/icons/symbols.tsv");

QString lucidePath(const QString &name)
{
    return QStringLiteral(":/icons/lucide/") + name + QStringLiteral(".svg");
}

// "outline", "solid", "knockout" or "knockout@N" (N counted from 1).
std::optional<IconProvider::Symbol> styleNamed(const QString &lucide, const QString &text)
{
    if (text == u"outline")
        return IconProvider::Symbol{lucide, IconProvider::Style::Outline, 0};
    if (text == u"solid")
        return IconProvider::Symbol{lucide, IconProvider::Style::Solid, 0};
    if (text == u"knockout")
        return IconProvider::Symbol{lucide, IconProvider::Style::Knockout, 0};
    // The suffix counts from 1 but is stored from 0: "knockout@2" gives outerShape 1. A suffix
    // that is no number, or is below 1, falls through to nullopt, and the constructor then leaves
    // that entry out.
    if (text.startsWith(u"knockout@")) {
        bool ok = false;
        const int n = text.mid(9).toInt(&ok);
        if (ok && n >= 1)
            return IconProvider::Symbol{lucide, IconProvider::Style::Knockout, n - 1};
    }
    return std::nullopt;
}

} // namespace

IconProvider &IconProvider::shared()
{
    // Never destroyed: its cached pixmaps must not outlive the application
    // object by being freed in the static destructors after it.
    static IconProvider *instance = new IconProvider;
    return *instance;
}

IconProvider::IconProvider()
    : m_cache(16 * 1024 * 1024) // bytes of pixmaps
{
    // When the resource does not open, the table stays empty and names resolve only as Lucide
    // glyph names.
    QFile file(symbolsResource);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList columns = line.split(u'\t');
        if (columns.size() < 3)
            continue;
        // The columns are name, glyph and style; further ones are ignored. A name listed twice
        // keeps its later entry.
        if (const auto symbol = styleNamed(columns.at(1), columns.at(2)))
            m_symbols.insert(columns.at(0), *symbol);
    }
}

std::optional<IconProvider::Symbol> IconProvider::symbol(const QString &name) const
{
    // The table is asked first, so an entry can give its own glyph or style to a name that is also
    // a Lucide glyph.
    const auto found = m_symbols.constFind(name);
    if (found != m_symbols.cend())
        return *found;
    if (!name.isEmpty() && QFile::exists(lucidePath(name)))
        return Symbol{name, Style::Outline};
    return std::nullopt;
}

QStringList IconProvider::symbolNames() const
{
    QStringList names = m_symbols.keys();
    names.sort();
    return names;
}

QByteArray IconProvider::lucideSvg(const QString &lucideName)
{
    QFile file(lucidePath(lucideName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray IconProvider::tintedSvg(const QByteArray &svg, Style style, const QColor &tint)
{
    // The glyphs draw in currentColor; every shape element of them is one
    // self-closing tag on a line of its own.
    const QString colour = tint.name(QColor::HexRgb);
    // HexRgb leaves out the alpha, so it travels separately as an opacity on the svg tag, added
    // below only for a tint that is not opaque.
    const QString opacity = QString::number(tint.alphaF(), 'g', 4);
    QString text = QString::fromUtf8(svg);
    text.replace(QStringLiteral("currentColor"), colour);
    static const QRegularExpression shape(QStringLiteral("<(path|circle|rect|line|polyline|polygon|ellipse)\\b"));
    if (style != Style::Outline) {
        QString out;
        qsizetype last = 0;
        int index = 0;
        auto it = shape.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            // Copies up to the end of the tag name, so the new attribute lands right behind it:
            // "<path d=" becomes "<path fill=... d=". The shapes must not already carry that
            // attribute, since XML allows it once per element.
            out += QStringView(text).mid(last, match.capturedEnd() - last);
            if (style == Style::Solid || index == 0)
                out += QStringLiteral(" fill=\"") + colour + u'"';
            else
                out += QStringLiteral(" stroke=\"#ffffff\"");
            last = match.capturedEnd();
            ++index;
        }
        out += QStringView(text).mid(last);
        text = out;
    }
    if (tint.alpha() != 255)
        text.replace(QStringLiteral("<svg"), QStringLiteral("<svg opacity=\"") + opacity + u'"');
    return text.toUtf8();
}

std::pair<QByteArray, QByteArray> IconProvider::knockoutLayers(const QByteArray &svg, const QColor &tint,
                                                               int outerShape)
{
    // Every shape of a glyph is one self-closing tag.
    static const QRegularExpression shape(
        QStringLiteral("<(path|circle|rect|line|polyline|polygon|ellipse)\\b[^>]*/>"));
    const QString text = QString::fromUtf8(tintedSvg(svg, Style::Outline, tint));
    QString base;
    QString marks;
    qsizetype last = 0;
    int index = 0;
    auto it = shape.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // What lies between the shapes, the svg tag included, goes into both layers, so each is a
        // complete document that renders in the same place.
        const QStringView between = QStringView(text).mid(last, match.capturedStart() - last);
        base += between;
        marks += between;
        QString element = match.captured(0);
        // The insert position skips "<" and the tag name, which is 7 for "<circle". An outerShape
        // past the last shape sends every shape to the marks and leaves the base with nothing to
        // show.
        if (index == outerShape)
            base += element.insert(match.capturedLength(1) + 1, QStringLiteral(" fill=\"") + tint.name() + u'"');
        else
            marks += element.insert(match.capturedLength(1) + 1, QStringLiteral(" stroke=\"#000000\""));
        last = match.capturedEnd();
        ++index;
    }
    base += QStringView(text).mid(last);
    marks += QStringView(text).mid(last);
    return {base.toUtf8(), marks.toUtf8()};
}

QPixmap IconProvider::pixmap(const QString &name, qreal size, const QColor &tint, qreal ratio) const
{
    const auto entry = symbol(name);
    if (!entry || size <= 0)
        return {};
    // The key holds everything that changes the pixels; rgba() includes the alpha, so one colour
    // at two opacities makes two entries.
    const QString key = name + u'|' + QString::number(size) + u'|' + QString::number(tint.rgba(), 16) + u'|'
                        + QString::number(ratio);
    if (const QPixmap *cached = m_cache.object(key))
        return *cached;
    // Rounded up to whole device pixels: 13 at a ratio of 1.5 is 19.5 and becomes 20.
    const int device = int(std::ceil(size * ratio));
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the pixmap is given its ratio and copied.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(0, 0, device, device);
        if (entry->style == Style::Knockout) {
            // The marks are holes in the filled shape, so the surface below shows
            // through them, as on any background.
            const auto [base, marks] = knockoutLayers(lucideSvg(entry->lucide), tint, entry->outerShape);
            QSvgRenderer(base).render(&painter, area);
            // This mode erases by the alpha of what is drawn, so the black of the marks never
            // shows. The base has to be rendered first.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            QSvgRenderer(marks).render(&painter, area);
        } else {
            QSvgRenderer(tintedSvg(lucideSvg(entry->lucide), entry->style, tint)).render(&painter, area);
        }
    }
    // Set after rendering, because the area above is in device pixels.
    pixmap.setDevicePixelRatio(ratio);
    // The cost is 4 bytes per pixel, 1600 for a side of 20. The cache owns its copy and deletes it
    // at once if it exceeds the whole limit (a side above 2048), so the local pixmap is the one
    // returned.
    m_cache.insert(key, new QPixmap(pixmap), device * device * 4);
    return pixmap;
}

void IconProvider::paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &tint) const
{
    const qreal side = std::min(box.width(), box.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap glyph = pixmap(name, side, tint, ratio);
    if (glyph.isNull())
        return;
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // The source rectangle is in device pixels and the target in the painter's units: at a ratio
    // of 2, a 40 px pixmap fills a 20 px target.
    painter.drawPixmap(target, glyph, QRectF(glyph.rect()));
}

} // namespace OstrelApp
