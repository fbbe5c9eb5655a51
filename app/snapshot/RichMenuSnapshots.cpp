#include "app/snapshot/RichMenuSnapshots.h"

#include "app/pages/RichMenu/RichMenuEditor.h"
#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/RichMenuTheme.h"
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

constexpr double templateScale = 0.4;
constexpr double sampleScale = 0.3;

// A layout's cells as areas of a one-tab design, with sample captions.
RichMenuDesign layoutSample(const RichMenuLayout &layout)
{
    QList<RichMenuArea> areas = RichMenuLayouts::areas(layout, RMRect{0, 0, 1, 1}, {});
    const QList<std::pair<QString, QString>> &samples = layoutSampleAreas();
    for (int i = 0; i < areas.size(); ++i) {
        const auto &[icon, title] = samples[i % samples.size()];
        areas[i].icon = icon;
        areas[i].title = title;
        if (i == 0)
            areas[i].fill = CellFill::Accent;
    }
    RichMenuTab tab;
    tab.id = Ids::uuidText();
    tab.name = QStringLiteral("主選單");
    tab.layoutId = layout.id;
    tab.areas = areas;
    RichMenuDesign design;
    design.id = Ids::shortId();
    design.name = layout.name;
    design.size = layout.size;
    design.themeId = QStringLiteral("forest");
    design.chatBarText = QStringLiteral("選單");
    design.selectedByDefault = true;
    design.tabs = {tab};
    design.defaultTab = 0;
    design.tabBarStyle = TabBarStyle::Pill;
    return design;
}

} // namespace

const QList<std::pair<QString, QString>> &layoutSampleAreas()
{
    static const QList<std::pair<QString, QString>> samples{
        {QStringLiteral("calendar-check"), QStringLiteral("立即預約")},
        {QStringLiteral("clock"), QStringLiteral("營業時間")},
        {QStringLiteral("map-pin"), QStringLiteral("交通方式")},
        {QStringLiteral("book-open"), QStringLiteral("菜單")},
        {QStringLiteral("ticket-percent"), QStringLiteral("優惠")},
        {QStringLiteral("headset"), QStringLiteral("找真人")},
        {QStringLiteral("gift"), QStringLiteral("生日禮")},
        {QStringLiteral("coffee"), QStringLiteral("咖啡")},
        {QStringLiteral("phone"), QStringLiteral("電話")},
    };
    return samples;
}

QList<RichMenuImage> richMenuImages()
{
    QList<RichMenuImage> images;
    for (const RichMenuTemplates::Template &entry : RichMenuTemplates::all()) {
        const RichMenuDesign design = entry.make();
        for (int i = 0; i < design.tabs.size(); ++i) {
            images.append({QStringLiteral("richmenu-template-") + entry.id + QStringLiteral("-tab") + QString::number(i)
                               + QStringLiteral(".png"),
                           [design, i] { return RichMenuRenderer::render(design, i, QString(), templateScale); }});
        }
    }
    if (!RichMenuTemplates::all().isEmpty()) {
        for (const RichMenuTheme &theme : RichMenuTheme::all()) {
            RichMenuDesign design = RichMenuTemplates::all().first().make();
            design.themeId = theme.id;
            images.append({QStringLiteral("richmenu-theme-") + theme.id + QStringLiteral(".png"),
                           [design] { return RichMenuRenderer::render(design, 0, QString(), sampleScale); }});
        }
    }
    for (const RichMenuLayout &layout : RichMenuLayouts::all()) {
        images.append({QStringLiteral("richmenu-layout-") + layout.id + QStringLiteral(".png"),
                       [layout] { return RichMenuRenderer::render(layoutSample(layout), 0, QString(), sampleScale); }});
    }
    return images;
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
