#include "app/snapshot/RichMenuSnapshots.h"

#include "app/pages/RichMenu/RichMenuEditor.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/render/RichMenuRenderer.h"
#include "core/util/Ids.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPointer>
#include <QScreen>

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

QPointer<QDialog> &demoWindow()
{
    static QPointer<QDialog> window;
    return window;
}

std::optional<RichMenuDesign> stored(AppModel &model, const QString &id)
{
    for (const RichMenuDesign &design : model.current().richMenus()) {
        if (design.id == id)
            return design;
    }
    return std::nullopt;
}

} // namespace

QList<SnapshotImage> richMenuEditorImages(bool dark)
{
    const QString id = dark ? QStringLiteral("demo01") : QStringLiteral("demo02");
    return {
        {QStringLiteral("-richmenu-editor.png"), QSize(RichMenuEditor::minimumWidth, RichMenuEditor::minimumHeight),
         [id](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             const RichMenuDesign design = stored(model, id).value_or(RichMenuTemplates::all().first().make());
             return std::make_unique<RichMenuEditor>(model, model.current().accountId(), design);
         }},
    };
}

QDialog *openEditorDemo(AppModel &model)
{
    AccountRuntime &rt = model.current();
    const QString folder = rt.richMenuDir();
    const RichMenuDesign sample = RichMenuTemplates::all().first().make();
    const QImage picture = RichMenuRenderer::render(sample, 0, QString(), 0.5);
    if (!picture.isNull()) {
        QImageWriter writer(QDir(folder).filePath(QStringLiteral("demo-custom.jpg")), "jpeg");
        writer.setQuality(85);
        (void)writer.write(picture);
    }

    RichMenuArea area;
    area.id = Ids::uuidText();
    area.rect = {0.05, 0.08, 0.25, 0.3};
    area.title = QStringLiteral("區塊 1");
    area.fill = CellFill::Theme;
    area.circle = false;
    area.action = RichMenuAction{RichMenuActionKind::Message, QStringLiteral("菜單"), QString(), QString(), 0};
    RichMenuTab tab;
    tab.id = Ids::uuidText();
    tab.name = QStringLiteral("主選單");
    tab.layoutId = QStringLiteral("L6");
    tab.customImage = QStringLiteral("demo-custom.jpg");
    tab.areas = {area};
    RichMenuDesign design;
    design.id = Ids::shortId();
    design.name = QStringLiteral("拖曳測試");
    design.size = RichMenuSize::Large;
    design.themeId = QStringLiteral("forest");
    design.chatBarText = QStringLiteral("選單");
    design.selectedByDefault = true;
    design.defaultTab = 0;
    design.tabBarStyle = TabBarStyle::Pill;
    design.tabs = {tab};

    auto *window = new RichMenuEditor(model, rt.accountId(), design);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
    window->setWindowTitle(QStringLiteral("Vorsk編輯器測試（範例資料）"));
    window->resize(RichMenuEditor::minimumWidth, RichMenuEditor::minimumHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    demoWindow() = window;
    return window;
}

} // namespace OstrelApp::SnapshotRenderer
