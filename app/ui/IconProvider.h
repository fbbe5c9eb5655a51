#pragma once

// The icons of the interface: the named symbols of the views, drawn with the
// Lucide glyphs that the data file icons/symbols.tsv maps them to (built into
// the application as resources from the pinned lucide-static package). Glyphs
// are tinted when drawn and kept per symbol, size, colour and pixel ratio.

#include <QCache>
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QString>

#include <optional>

class QPainter;

namespace OstrelApp {

class IconProvider final
{
public:
    enum class Style {
        Outline,  // the glyph as drawn
        Solid,    // every shape filled in the tint
        Knockout, // the first shape filled in the tint, the others cut out of it
    };

    struct Symbol
    {
        QString lucide;
        Style style = Style::Outline;
        // Of a knockout glyph: which of its shapes (from 0) is the filled one.
        int outerShape = 0;
    };

    static IconProvider &shared();

    // The symbol's entry; a name that is no symbol but a Lucide glyph is drawn
    // as that glyph in outline; anything else is absent.
    std::optional<Symbol> symbol(const QString &name) const;
    QStringList symbolNames() const;

    // The glyph of `name` in a square of `size` pixels, tinted, for `ratio`
    // device pixels per pixel; a null pixmap for an unknown name.
    QPixmap pixmap(const QString &name, qreal size, const QColor &tint, qreal ratio) const;
    // Draws the glyph centred in `box` (a square of its shorter side) at the
    // painter's pixel ratio.
    void paint(QPainter &painter, const QRectF &box, const QString &name, const QColor &tint) const;

    // The SVG of a Lucide glyph, tinted in the given style (also for the
    // rich-menu renderer, which draws whole glyphs by their Lucide names).
    // (A knockout glyph as one SVG draws its marks white instead of cutting them out.)
    static QByteArray tintedSvg(const QByteArray &svg, Style style, const QColor &tint);
    // A knockout glyph's two layers: its first shape filled in the tint, and the
    // other shapes, which are cut out of the first where drawn.
    static std::pair<QByteArray, QByteArray> knockoutLayers(const QByteArray &svg, const QColor &tint,
                                                            int outerShape = 0);
    // The stored SVG of a Lucide glyph; empty when it is not built in.
    static QByteArray lucideSvg(const QString &lucideName);

private:
    IconProvider();

    QHash<QString, Symbol> m_symbols;
    mutable QCache<QString, QPixmap> m_cache;
};

} // namespace OstrelApp
