/*
 * Wraps, measures and draws text boxes against one fixed 72-dpi device, so that a height from
 * boxHeight suits the lines draw later sets into it. Both sides get their lines from wrap, which
 * needs text already passed through withLineSeparators. A caller measures first and then draws
 * with the same font and width; a different width would break the lines elsewhere.
 */
#include "core/richmenu/render/RichMenuText.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Ostrel::RichMenuText {

namespace {

// Offsets into the text with line separators, not the caller's text, where a "\r\n" pair still
// counts as two characters.
struct Line
{
    int start = 0;
    int length = 0;
};

// The text with its line breaks ("\n", "\r\n", a lone "\r") as Unicode line
// separators: QTextLayout ends a line only at those, drawing a "\n" as nothing
// and running the next line on.
QString withLineSeparators(const QString &text)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString out = text;
    // The pair goes first; replaced one by one, "a\r\nb" would gain an empty line in the middle.
    out.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    out.replace(u'\n', QChar::LineSeparator);
    out.replace(u'\r', QChar::LineSeparator);
    return out;
}

// The lines of `text`, which carries line separators (withLineSeparators).
QList<Line> wrap(const QString &text, const QFont &font, double width)
{
    QList<Line> lines;
    if (text.isEmpty())
        return lines;
    QTextLayout layout(text, font, const_cast<QPaintDevice *>(&metricsDevice()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The floor of one pixel lets a zero or negative width still produce lines.
        line.setLineWidth(std::max(1.0, width));
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

double naturalLine(const QFontMetricsF &metrics)
{
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

} // namespace

const QPaintDevice &metricsDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // Qt reads the image's dots per inch rounded: 2835 per metre is 72.
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

double lineHeight(const QFont &font)
{
    return naturalLine(QFontMetricsF(font, &metricsDevice())) * lineHeightMultiple;
}

double measuredHeight(const QString &text, const QFont &font, double width)
{
    return double(wrap(withLineSeparators(text), font, width).size()) * lineHeight(font);
}

double boxHeight(const QString &text, const QFont &font, double width, int lines)
{
    if (text.isEmpty())
        return 0;
    // With a line height of 50.4, three wrapped lines and a limit of 2, this is ceil(min(102.8,
    // 151.2)) = 103, in which draw fits two lines.
    return std::ceil(std::min(lines * lineHeight(font) + 2.0, measuredHeight(text, font, width)));
}

int textWidth(const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return 0;
    // The widest of its lines.
    const QFontMetricsF metrics(font, &metricsDevice());
    double widest = 0;
    for (const QString &line : withLineSeparators(text).split(QChar::LineSeparator))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return int(std::ceil(widest));
}

void draw(QPainter &painter, const QString &given, const QFont &font, const QColor &color, Qt::Alignment alignment,
          const QRectF &box)
{
    if (given.isEmpty() || box.width() <= 0)
        return;
    const QString text = withLineSeparators(given);
    const QFontMetricsF metrics(font, &metricsDevice());
    const double line = naturalLine(metrics) * lineHeightMultiple;
    const QList<Line> lines = wrap(text, font, box.width());
    if (lines.isEmpty())
        return;
    // The 0.01 absorbs floating-point error when the box is an exact multiple of the line height.
    const int fitting = std::max(1, int(std::floor((box.height() + 0.01) / line)));
    const int visible = std::min(int(lines.size()), fitting);

    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // The extra height of each line lies above its glyphs, as in the platform's layout.
    const double lead = line - naturalLine(metrics);
    for (int i = 0; i < visible; ++i) {
        QString piece = text.mid(lines[i].start, lines[i].length);
        // Takes all the text from this line on, so the words after the break are there to be cut;
        // simplified turns remaining line separators into spaces.
        if (i == visible - 1 && visible < lines.size())
            piece = metrics.elidedText(text.mid(lines[i].start).simplified(), Qt::ElideRight, box.width());
        // A wrapped line keeps its trailing spaces, which would push a centred line off to the
        // left.
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        const double width = metrics.horizontalAdvance(piece);
        double x = box.left();
        if (alignment & Qt::AlignHCenter)
            x += (box.width() - width) / 2.0;
        // For a natural line of 100 the lead is 8: the first baseline lies 8 plus the ascent below
        // the top, and each further one 108 lower.
        const double baseline = box.top() + i * line + lead + metrics.ascent();
        painter.drawText(QPointF(x, baseline), piece);
    }
    painter.restore();
}

} // namespace Ostrel::RichMenuText
