#include "app/snapshot/SnapshotCatalogue.h"

#include "app/snapshot/KitShowcase.h"
#include "app/snapshot/SnapshotRenderer.h"
#include "app/snapshot/StatusGlyphRow.h"

namespace OstrelApp::SnapshotRenderer {

const QStringList &appearances()
{
    static const QStringList names{lightAppearance, darkAppearance};
    return names;
}

QList<SnapshotImage> perAppearanceImages()
{
    return {
        {QStringLiteral("-kit.png"), QSize(900, 1100),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<KitShowcase>(KitShowcase::Sheet::Surfaces);
         }},
        {QStringLiteral("-kit-controls.png"), QSize(900, 1100),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<KitShowcase>(KitShowcase::Sheet::Controls);
         }},
    };
}

QList<SnapshotImage> glyphImages()
{
    return {
        {QStringLiteral("-menubar-glyph.png"), QSize(420, 104),
         [](AppModel &, const QString &appearance) -> std::unique_ptr<QWidget> {
             return std::make_unique<StatusGlyphRow>(isDark(appearance));
         }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
