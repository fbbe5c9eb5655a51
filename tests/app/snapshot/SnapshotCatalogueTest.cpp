// The catalogue on the demonstration shop: every image of the run has a view and
// a name of its own, the state the documentation asks for is set before it, and
// nothing an image changes is left unsaved.

#include "app/snapshot/DemoContent.h"
#include "app/snapshot/DemoShop.h"
#include "app/snapshot/RichMenuSnapshots.h"
#include "app/snapshot/ShowcaseSnapshots.h"
#include "app/snapshot/SnapshotRenderer.h"
#include "app/snapshot/UsageSnapshots.h"
#include "app/snapshot/WizardSnapshots.h"
#include "app/snapshot/SnapshotCatalogue.h"
#include "app/ui/PageScaffold.h"
#include "core/platform/KeychainStore.h"

#include "TempHome.h"
#include "app/model/Settled.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

using namespace OstrelApp;
using namespace OstrelApp::SnapshotRenderer;

namespace {

class SnapshotCatalogueTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        Ostrel::KeychainStore::keepInProcessOnly();
        AppModelOptions options;
        options.snapshotMode = true;
        m_model = std::make_unique<AppModel>(options);
        seed(*m_model);
        // As the driver does: the shop's readings published before any view is made.
        ASSERT_TRUE(TestSupport::settled(*m_model));
    }
    void TearDown() override
    {
        m_model.reset();
        TempHome::TearDown();
    }

    std::unique_ptr<AppModel> m_model;
};

// Every image of the run in the driver's order, each with the appearance it is drawn in.
QList<std::pair<QString, SnapshotImage>> wholeRun()
{
    QList<std::pair<QString, SnapshotImage>> run;
    auto add = [&run](const QList<SnapshotImage> &images, const QString &appearance) {
        for (const SnapshotImage &image : images)
            run.append({image.appearance.isEmpty() ? appearance : image.appearance, image});
    };
    for (const QString &appearance : appearances()) {
        add(pageSweepImages(), appearance);
        add(usageImages(), appearance);
        add(namedImages(), appearance);
        if (appearance == lightAppearance)
            add(wizardImages(), appearance);
    }
    for (const QString &appearance : appearances())
        add(glyphImages(), appearance);
    add(showcaseImages(), lightAppearance);
    for (const QString &appearance : appearances())
        add(extraImages(), appearance);
    return run;
}

TEST_F(SnapshotCatalogueTest, EveryImageMakesItsViewUnderItsOwnNameAndLeavesNothingUnsaved)
{
    QSet<QString> names;
    for (const auto &[appearance, image] : wholeRun()) {
        const QString name = image.name(appearance);
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
        EXPECT_TRUE(name.endsWith(QStringLiteral(".png")));
        EXPECT_FALSE(image.size.isEmpty());
        std::unique_ptr<QWidget> view = image.make(*m_model, appearance);
        // The demonstration data holds every subject, the partly sent broadcast among them.
        ASSERT_NE(view, nullptr) << name.toStdString();
        if (name.endsWith(QStringLiteral("-kit-frame.png"))) {
            auto *frame = qobject_cast<PageScaffold *>(view.get());
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(frame->isSaveBarShown());
        }
        // The conversations page of the sweep opens on the main customer, the
        // free reply window still running.
        if (name.endsWith(QStringLiteral("-chat.png"))) {
            EXPECT_EQ(m_model->selectedChatUser(), std::optional<QString>(customer1));
            const auto window = m_model->current().replyWindows().value(customer1);
            EXPECT_GT(window, QDateTime::currentDateTimeUtc()) << name.toStdString();
        }
        view.reset();
        if (image.after)
            image.after(*m_model);
        EXPECT_FALSE(m_model->isSettingsDirty()) << name.toStdString();
    }
    // The documentation's names: no appearance prefix for the wizard and the
    // side-by-side showcase, "extra-" for the project's own sheets.
    for (const char *expected : {"light-chat.png", "dark-updates.png", "light-menubar.png", "wizard-step6.png",
                                 "social-overview-dark.png", "dark-richmenu-editor.png", "light-broadcast-stats.png",
                                 "extra-dark-hero-degraded.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    EXPECT_FALSE(names.contains(QStringLiteral("dark-wizard-step0.png")));
    EXPECT_FALSE(names.contains(QStringLiteral("dark-broadcast-content.png")));
}

TEST_F(SnapshotCatalogueTest, TheRichMenuImagesCoverEveryTemplateTabThemeAndLayout)
{
    QStringList names;
    for (const RichMenuImage &image : richMenuImages())
        names.append(image.fileName);
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
    EXPECT_TRUE(names.contains(QStringLiteral("richmenu-template-tabs-tab2.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("richmenu-theme-forest.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("richmenu-layout-L6.png")));
    // Nine sample captions, repeated from the first beyond the ninth area.
    ASSERT_EQ(layoutSampleAreas().size(), 9);
    EXPECT_EQ(layoutSampleAreas().first(), std::pair(QStringLiteral("calendar-check"), QStringLiteral("立即預約")));
}

TEST_F(SnapshotCatalogueTest, TheSetupWizardImagesGrantNotificationsAndShowTheLiveTestOnlyAtItsStep)
{
    for (const SnapshotImage &image : wizardImages()) {
        std::unique_ptr<QWidget> view = image.make(*m_model, lightAppearance);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(m_model->notificationStatus(), Ostrel::Notifier::Status::Authorized);
        EXPECT_EQ(m_model->verificationRecord().has_value(), image.fileName == QStringLiteral("wizard-step6.png"))
            << image.fileName.toStdString();
        view.reset();
        if (image.after)
            image.after(*m_model);
    }
    EXPECT_FALSE(m_model->verificationRecord().has_value());
}

// The whole rules page's images show all of it, the booking and quote cards
// included: nothing is cut at the bottom of the page's scroll area, and nothing
// is squeezed under its preferred height to make it fit.
TEST_F(SnapshotCatalogueTest, TheRulesImagesShowTheirWholePage)
{
    const QStringList whole{QStringLiteral("-rules.png"), QStringLiteral("-rules-long.png"),
                            QStringLiteral("-rules-empty.png"), QStringLiteral("-rules-booking.png"),
                            QStringLiteral("-rules-quote.png")};
    int found = 0;
    for (const SnapshotImage &image : namedImages() + extraImages()) {
        if (!whole.contains(image.suffix))
            continue;
        ++found;
        std::unique_ptr<QWidget> view = image.make(*m_model, QStringLiteral("light"));
        auto *frame = qobject_cast<PageScaffold *>(view.get());
        ASSERT_NE(frame, nullptr) << image.suffix.toStdString();
        frame->resize(image.size);
        frame->show();
        QApplication::processEvents();
        QApplication::processEvents();
        const int over = frame->scrollArea()->verticalScrollBar()->maximum();
        EXPECT_EQ(over, 0) << image.suffix.toStdString() << " is " << over << " px longer than its frame";
        QWidget *content = frame->scrollArea()->widget();
        const int preferred =
            content->hasHeightForWidth() ? content->heightForWidth(content->width()) : content->sizeHint().height();
        EXPECT_GE(content->height(), preferred)
            << image.suffix.toStdString() << " is squeezed " << preferred - content->height() << " px";
        view.reset();
        if (image.after)
            image.after(*m_model);
    }
    EXPECT_EQ(found, whole.size());
}

} // namespace
