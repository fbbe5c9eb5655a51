#include "app/snapshot/SnapshotCatalogue.h"

#include "app/snapshot/KitShowcase.h"
#include "app/snapshot/SnapshotRenderer.h"
#include "app/snapshot/StatusGlyphRow.h"
#include "app/ui/NamedColor.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/SupportCard.h"

namespace OstrelApp::SnapshotRenderer {

const QStringList &appearances()
{
    static const QStringList names{lightAppearance, darkAppearance};
    return names;
}

namespace {

// The system page's entry of the page catalogue.
PageHeader::Info systemPage()
{
    return {QStringLiteral("gearshape.fill"), namedColor(NamedColor::Gray), QStringLiteral("系統"),
            QStringLiteral("開機啟動、模型、Tunnel 與資料")};
}

} // namespace

QList<SnapshotImage> perAppearanceImages()
{
    return {
        {QStringLiteral("-system-support.png"), QSize(900, 380),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             auto frame = std::make_unique<PageScaffold>(model, systemPage(), false);
             frame->addContent(new SupportCard);
             return frame;
         }},
        {QStringLiteral("-kit.png"), QSize(900, 1100),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<KitShowcase>(KitShowcase::Sheet::Surfaces);
         }},
        {QStringLiteral("-kit-controls.png"), QSize(900, 1100),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             return std::make_unique<KitShowcase>(KitShowcase::Sheet::Controls);
         }},
        {QStringLiteral("-kit-frame.png"), QSize(900, 700),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // An unsaved change, so the frame shows its save bar.
             Ostrel::AppSettings edited = model.settings();
             edited.shop.extra = QStringLiteral("店內提供免費 Wi-Fi，密碼印在收據上。");
             model.setSettings(edited);
             return KitShowcase::frameSheet(model, systemPage());
         },
         [](AppModel &model) { model.revertSettings(); }},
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
