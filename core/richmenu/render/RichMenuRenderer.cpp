/*
 * Paints one tab of a design into an image, packs it for upload within a byte limit, and serves
 * the tinted icons and fonts that painting uses. render sets up a 72-dpi canvas and hands it to
 * drawTab, which either covers it with the tab's custom picture or paints background, tab bar and
 * cells in that order; exportData takes the same path at scale 1 and then picks an encoding. Icons
 * go through one process-wide cache of SVG renderers, whose mutex must be held by whoever calls
 * loadIcon. Resources, fonts and the catalogue are set up on first use.
 */
#include "core/richmenu/render/RichMenuRenderer.h"

#include "core/richmenu/RichMenuFiles.h"
#include "core/richmenu/render/RichMenuColor.h"
#include "core/richmenu/render/RichMenuText.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

// Outside any namespace, as Qt's resource initialiser requires.
static void initRichMenuResources()
{
    Q_INIT_RESOURCE(richmenu_resources);
}

namespace Ostrel::RichMenuRenderer {

namespace {

// The function-local static runs the initialiser once, even when several threads arrive together.
// Must precede the opening of a ":/richmenu/" path, because resources linked in from a static
// library are not registered by themselves.
void ensureResources()
{
    static const bool initialised = [] {
        initRichMenuResources();
        return true;
    }();
    (void)initialised;
}

bool registerFonts()
{
    static const bool registered = [] {
        const QString folder = QStringLiteral(VORSK_CJK_FONT_DIR);
        bool any = false;
        // The call stands left of || so that it runs for both files; with "any" first, a loaded
        // regular face would short-circuit the bold one away. A failed load returns -1, so one
        // readable file is enough for true.
        for (const char *file : {"/NotoSansCJK-Regular.ttc", "/NotoSansCJK-Bold.ttc"})
            any = QFontDatabase::addApplicationFont(folder + QLatin1String(file)) >= 0 || any;
        return any;
    }();
    return registered;
}

// The lock covers the map and also the drawing done with a renderer taken from it. Nothing is
// evicted, so the map grows with the icons and colours used.
struct IconCache
{
    QMutex lock;
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers; // by cache key
};

IconCache &iconCache()
{
    static IconCache *cache = new IconCache; // never destroyed: icons may be drawn during shutdown
    return *cache;
}

QString cacheKey(const QString &name, const QColor &color)
{
    if (!color.isValid())
        return name;
    const QColor rgb = color.toRgb();
    return name + QString::number(rgb.red()) + QString::number(rgb.green()) + QString::number(rgb.blue());
}

// Reads the icon and tints it; called with the cache lock held.
std::shared_ptr<QSvgRenderer> loadIcon(IconCache &cache, const QString &name, const QColor &color, QByteArray *svg)
{
    ensureResources();
    const QString key = cacheKey(name, color);
    // A caller that wants the SVG text skips the lookup, because the cache holds renderers and not
    // the tinted bytes; the file is then read again and the cached entry replaced.
    if (!svg) {
        if (const auto found = cache.renderers.constFind(key); found != cache.renderers.cend())
            return *found;
    }
    if (!RichMenuFiles::isPlainName(name))
        return nullptr;
    QFile file(QStringLiteral(":/richmenu/icons/") + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray tinted = file.readAll();
    // The tint is written into the SVG source, so a renderer is bound to one colour. An invalid
    // colour tints with the grey that hexString returns for it.
    tinted.replace("currentColor", RichMenuColor::hexString(color).toLatin1());
    // Set before the validity check, so the bytes may be filled although null is returned; iconSvg
    // drops them in that case.
    if (svg)
        *svg = tinted;
    auto renderer = std::make_shared<QSvgRenderer>(tinted);
    if (!renderer->isValid())
        return nullptr;
    cache.renderers.insert(key, renderer);
    return renderer;
}

// Slots share the bar equally: three tabs at full width get 833.3 pixels each. The active tab's
// shape is painted before its name so that the text lies on top, and the thin rule comes last,
// across the whole foot of the bar. Needs at least one tab for the division, which render's index
// check ensures.
void drawTabBar(QPainter &painter, const RichMenuDesign &design, int active, const RichMenuTheme &theme,
                const QRectF &bar, double scale)
{
    painter.fillRect(bar, RichMenuColor::fromHex(theme.tabBar));
    const int count = int(design.tabs.size());
    const double slotWidth = bar.width() / count;
    const QColor accent = RichMenuColor::fromHex(theme.accent);
    for (int i = 0; i < count; ++i) {
        const QRectF slot(bar.x() + i * slotWidth, bar.y(), slotWidth, bar.height());
        const bool isActive = i == active;
        QColor textColor = isActive ? accent : RichMenuColor::fromHex(theme.tabText);
        if (isActive) {
            switch (design.tabBarStyle) {
            case TabBarStyle::Underline: {
                const double height = 10 * scale;
                painter.fillRect(QRectF(slot.x() + 0.2 * slot.width(), bar.bottom() - height, 0.6 * slot.width(), height),
                                 accent);
                break;
            }
            case TabBarStyle::Pill: {
                // On a bar 190 pixels high this leaves 114, so the radius of 57 rounds the ends
                // into half circles.
                const QRectF pill = slot.adjusted(18 * scale, 0.2 * bar.height(), -18 * scale, -0.2 * bar.height());
                QPainterPath path;
                path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
                painter.fillPath(path, accent);
                // The pill is filled with the accent itself, so a name left in that colour would
                // vanish.
                textColor = RichMenuColor::fromHex(theme.accentText);
                break;
            }
            case TabBarStyle::Folder: {
                // Both vertical offsets are positive: the top edge drops into the bar while the
                // bottom edge goes below it, where the shape's background colour merges with the
                // page under the bar.
                const QRectF folder = slot.adjusted(8 * scale, 18 * scale, -8 * scale, 18 * scale);
                QPainterPath path;
                path.addRoundedRect(folder, 28 * scale, 28 * scale);
                painter.fillPath(path, RichMenuColor::fromHex(theme.background));
                break;
            }
            }
        }
        const QString &name = design.tabs.at(i).name;
        // An unnamed tab keeps its slot and, when active, its shape; only the text is left out.
        if (name.isEmpty())
            continue;
        // At scale 1 the 0.36 share decides for both bars drawTab uses, 68.4 pixels for a height
        // of 190 and 54 for 150; the cap of 80 would only bind above about 222.
        const QFont textFont = font(isActive ? Weight::Bold : Weight::Medium, std::min(80 * scale, 0.36 * bar.height()));
        const QRectF textSlot = slot.adjusted(20 * scale, 0, -20 * scale, 0);
        // draw sets text from the top of its box, so centring the name vertically needs the box's
        // real height.
        const double height = RichMenuText::boxHeight(name, textFont, textSlot.width(), 1);
        RichMenuText::draw(painter, name, textFont, textColor, Qt::AlignHCenter,
                           QRectF(textSlot.x(), slot.center().y() - height / 2, textSlot.width(), height));
    }
    QColor rule = RichMenuColor::fromHex(theme.tabText);
    rule.setAlphaF(0.18f);
    painter.fillRect(QRectF(bar.x(), bar.bottom() - 2 * scale, bar.width(), 2 * scale), rule);
}

// Expects a rectangle at the origin, as render passes it: the bar and the cells are placed from
// its width and height alone.
void drawTab(QPainter &painter, const RichMenuDesign &design, int tabIndex, const QRectF &rect, const QString &photoDir,
             double scale)
{
    const RichMenuTheme &theme = RichMenuTheme::theme(design.themeId);
    const RichMenuTab &tab = design.tabs.at(tabIndex);
    if (!tab.customImage.isEmpty() && !photoDir.isEmpty()) {
        const QImage picture = loadPicture(photoDir, tab.customImage);
        // A loaded picture replaces everything, tab bar and cells included; one that fails to load
        // falls through to the designed menu instead of leaving the image blank.
        if (!picture.isNull()) {
            drawAspectFill(painter, picture, rect);
            return;
        }
    }
    painter.fillRect(rect, RichMenuColor::fromHex(theme.background));
    const bool compact = design.size == RichMenuSize::Compact;
    if (design.hasTabs())
        drawTabBar(painter, design, tabIndex, theme, QRectF(0, 0, rect.width(), (compact ? 150 : 190) * scale), scale);
    // Taken off all four sides, so at scale 1 cells of adjoining areas stand 16 pixels apart, or
    // 12 in the compact size.
    const double inset = (compact ? 6 : 8) * scale;
    for (const RichMenuArea &area : tab.areas) {
        // Area rectangles are fractions of the whole image, tab bar included: an x of 0.5 starts
        // at pixel 1250 of 2500.
        const QRectF cell(area.rect.x * rect.width(), area.rect.y * rect.height(), area.rect.w * rect.width(),
                          area.rect.h * rect.height());
        drawCell(painter, area, cell.adjusted(inset, inset, -inset, -inset), theme, photoDir, scale, compact);
    }
}

bool encode(const QImage &image, const char *format, int quality, QByteArray &out)
{
    // exportData reuses one array for its attempts, and QBuffer does not truncate on opening; a
    // smaller result would otherwise keep the tail of a larger one.
    out.clear();
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    return writer.write(image);
}

} // namespace

QImage loadPicture(const QString &photoDir, const QString &name)
{
    const auto path = RichMenuFiles::pathInside(photoDir, name);
    if (!path)
        return {};
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    // A picture that needs more memory than this fails to decode and comes back null.
    reader.setAllocationLimit(pictureAllocationLimitMB);
    return reader.read();
}

void drawAspectFill(QPainter &painter, const QImage &picture, const QRectF &rect)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return;
    // The larger ratio covers both directions: a 1000 by 1000 picture in a 2500 by 1500 rectangle
    // grows by 2.5, not 1.5, and loses 500 pixels above and below.
    const double factor = std::max(rect.width() / picture.width(), rect.height() / picture.height());
    const QSizeF drawn(picture.width() * factor, picture.height() * factor);
    painter.save();
    // Intersecting narrows a clip the caller has set instead of replacing it.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2, drawn.width(),
                             drawn.height()),
                      picture);
    painter.restore();
}

QImage render(const RichMenuDesign &design, int tabIndex, const QString &photoDir, double scale)
{
    // Written as a negated comparison so that NaN is refused too; "scale <= 0" would let it
    // through.
    if (tabIndex < 0 || tabIndex >= design.tabs.size() || !(scale > 0))
        return {};
    const double width = 2500 * scale;
    const double height = Ostrel::height(design.size) * scale;
    // Only the image size is truncated, while the layout keeps the fraction: at scale 0.333 a
    // layout 832.5 wide is drawn on 832 pixels.
    const int pixelWidth = int(width);
    const int pixelHeight = int(height);
    if (pixelWidth < 1 || pixelHeight < 1)
        return {};
    QImage image(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // 72 dots per inch: a point of the renderer's fonts is one pixel.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // A new QImage holds uninitialised memory, which would show through the transparent parts of a
    // custom picture.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    drawTab(painter, design, tabIndex, QRectF(0, 0, width, height), photoDir, scale);
    painter.end();
    return image;
}

// Empty data is the sign of failure; the content type is filled in even then.
Exported exportData(const RichMenuDesign &design, int tabIndex, const QString &photoDir)
{
    const QImage image = render(design, tabIndex, photoDir, 1.0);
    if (image.isNull())
        return {QByteArray(), QByteArrayLiteral("image/png")};
    QByteArray bytes;
    if (encode(image.convertToFormat(QImage::Format_ARGB32), "png", -1, bytes) && bytes.size() <= maxUploadBytes)
        return {bytes, QByteArrayLiteral("image/png")};
    // JPEG has no transparency; a menu image is opaque but for a transparent custom picture.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    flat.fill(Qt::white);
    {
        // The block ends the painter before the image is encoded.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    // Each try encodes the flat image afresh, so losses do not add up, and the first that fits has
    // the highest quality of the series that does.
    for (int quality = 90; quality >= 40; quality -= 10) {
        if (encode(flat, "jpeg", quality, bytes) && bytes.size() <= maxUploadBytes)
            return {bytes, QByteArrayLiteral("image/jpeg")};
    }
    // Returned however large it is, so a caller that must keep the limit has to compare the size
    // itself.
    if (encode(flat, "jpeg", 35, bytes))
        return {bytes, QByteArrayLiteral("image/jpeg")};
    return {QByteArray(), QByteArrayLiteral("image/jpeg")};
}

QByteArray iconSvg(const QString &name, const QColor &color)
{
    if (name.isEmpty())
        return {};
    IconCache &cache = iconCache();
    QMutexLocker locker(&cache.lock);
    QByteArray svg;
    if (!loadIcon(cache, name, color, &svg))
        return {};
    return svg;
}

void drawIcon(QPainter &painter, const QString &name, const QColor &color, const QRectF &square)
{
    if (name.isEmpty() || square.width() <= 0 || square.height() <= 0)
        return;
    IconCache &cache = iconCache();
    // Held while drawing too: one renderer may not draw on two threads at once.
    QMutexLocker locker(&cache.lock);
    const auto renderer = loadIcon(cache, name, color, nullptr);
    if (!renderer)
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Replaces an opacity set by the caller, so the icon shows its full tint; restore brings the
    // caller's value back.
    painter.setOpacity(1.0);
    renderer->render(&painter, square);
    painter.restore();
}

QImage icon(const QString &name, const QColor &color, const QSize &size)
{
    if (name.isEmpty() || size.isEmpty())
        return {};
    {
        // The block releases the lock before drawIcon takes it again: QMutex is not recursive, so
        // holding it would deadlock. Loading here lets a missing icon give a null image rather
        // than an empty transparent one.
        IconCache &cache = iconCache();
        QMutexLocker locker(&cache.lock);
        if (!loadIcon(cache, name, color, nullptr))
            return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawIcon(painter, name, color, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

const QList<IconEntry> &iconCatalog()
{
    // The first outcome is kept for the life of the process, so a failed read is not tried again.
    static const QList<IconEntry> catalogue = [] {
        ensureResources();
        QList<IconEntry> entries;
        QFile file(QStringLiteral(":/richmenu/icons.json"));
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            return entries;
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // One value that is not a string discards the whole catalogue, not just its own entry.
            if (!it.value().isString())
                return QList<IconEntry>{};
            entries.append({it.key(), it.value().toString()});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const IconEntry &a, const IconEntry &b) { return a.name < b.name; });
        return entries;
    }();
    return catalogue;
}

QFont font(Weight weight, double size)
{
    const QFont::Weight qtWeight = weight == Weight::Bold ? QFont::Bold : QFont::Normal;
    QFont made;
    if (registerFonts() && QFontDatabase::hasFamily(fontFamily)) {
        made = QFont(fontFamily);
        // Emoji in a title come from the colour emoji font, whatever the
        // desktop's fallback would pick.
        static const bool emoji = QFontDatabase::hasFamily(emojiFamily);
        if (emoji)
            made.setFamilies({fontFamily, emojiFamily});
    } else {
        made = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // The medium weight of the system font, where it has one.
        if (weight == Weight::Medium)
            made.setWeight(QFont::Medium);
    }
    // Skipped only for the medium weight on another family, which keeps the weight set above; on
    // the CJK family medium becomes normal here.
    if (weight != Weight::Medium || made.family() == fontFamily)
        made.setWeight(qtWeight);
    // Qt requires a point size above zero, so a size of 0 is raised to 0.01.
    made.setPointSizeF(std::max(0.01, size));
    made.setHintingPreference(QFont::PreferNoHinting);
    made.setStyleStrategy(QFont::PreferAntialias);
    return made;
}

int textWidth(const QString &text, const QFont &font)
{
    return RichMenuText::textWidth(text, font);
}

} // namespace Ostrel::RichMenuRenderer
