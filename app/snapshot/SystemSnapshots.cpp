#include "app/snapshot/SystemSnapshots.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Accounts/KeepAwakeCard.h"
#include "app/pages/Forward/ForwardPage.h"
#include "app/pages/System/BackupCard.h"
#include "app/pages/System/ResetCard.h"
#include "app/pages/System/SystemPage.h"
#include "app/pages/Updates/ChangelogViews.h"
#include "app/pages/Updates/UpdatesPage.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/Theme.h"

#include <QVBoxLayout>

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

UpdateManifest demoManifest()
{
    UpdateManifest manifest;
    manifest.version = QStringLiteral("0.6.0");
    manifest.url = QStringLiteral("https://www.quarmel.com/tools/vorsk/Vorsk-0.6.0.deb");
    manifest.size = 38000000;
    manifest.publishedAt = QStringLiteral("2026-11-01T02:00:00Z");
    return manifest;
}

ChangelogEntry demoEntry()
{
    ChangelogEntry entry;
    entry.title = QStringLiteral("0.6.0（2026-11-01）");
    entry.version = QStringLiteral("0.6.0");
    entry.date = QStringLiteral("2026-11-01");
    entry.items = {{ChangelogEntry::Category::Added, QStringLiteral("這一版的新功能與修正會列在這裡。")}};
    return entry;
}

} // namespace

QList<SnapshotImage> systemExtras()
{
    return {
        {QStringLiteral("-system-full.png"), QSize(1000, 3900),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> { return std::make_unique<SystemPage>(model); }},
    };
}

QList<SnapshotImage> updateShowcaseImages()
{
    QList<SnapshotImage> images{
        {QStringLiteral("-updates-available.png"), QSize(1000, 900),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             QList<ChangelogEntry> notes{demoEntry()};
             notes += AppModel::changelogEntries();
             model.showDemoUpdates(UpdateStatus::available(demoManifest()), QDateTime::currentDateTime(), notes);
             return std::make_unique<UpdatesPage>(model);
         },
         [](AppModel &model) { model.showDemoUpdates(UpdateStatus::upToDate(), QDateTime::currentDateTime(), {}); }},
    };
    if (!AppModel::changelogEntries().isEmpty()) {
        images.append({QStringLiteral("-whatsnew.png"), QSize(900, 260),
                       [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                           auto panel = std::make_unique<FilledPanel>(Theme::page(), 0);
                           auto *column = new QVBoxLayout(panel.get());
                           column->setContentsMargins(20, 20, 20, 20);
                           column->addWidget(new WhatsNewCard(model, AppModel::changelogEntries().first()));
                           column->addStretch(1);
                           return panel;
                       }});
    }
    return images;
}

} // namespace OstrelApp::SnapshotRenderer
