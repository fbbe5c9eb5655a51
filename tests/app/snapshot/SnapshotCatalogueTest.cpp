// The catalogue on the demonstration shop: every image has a view of its own
// name, and what an image changes in the model is undone after it, so the next
// image starts from the shop as seeded.

#include "app/snapshot/DemoShop.h"
#include "app/snapshot/SnapshotCatalogue.h"
#include "app/ui/PageScaffold.h"
#include "core/platform/KeychainStore.h"

#include "TempHome.h"

#include <gtest/gtest.h>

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
    }
    void TearDown() override
    {
        m_model.reset();
        TempHome::TearDown();
    }

    std::unique_ptr<AppModel> m_model;
};

TEST_F(SnapshotCatalogueTest, EveryImageMakesItsViewAndLeavesTheModelAsSeeded)
{
    QSet<QString> names;
    for (const QString &appearance : appearances()) {
        QList<SnapshotImage> images = perAppearanceImages();
        images.append(glyphImages());
        for (const SnapshotImage &image : images) {
            const QString name = appearance + image.suffix;
            EXPECT_FALSE(names.contains(name)) << name.toStdString();
            names.insert(name);
            EXPECT_TRUE(image.suffix.endsWith(QStringLiteral(".png")));
            EXPECT_FALSE(image.size.isEmpty());
            std::unique_ptr<QWidget> view = image.make(*m_model, appearance);
            // The recipients of a partly sent broadcast: the demonstration data holds none yet,
            // and then the image is not written.
            if (name.endsWith(QStringLiteral("-broadcast-recipients.png")) && !view)
                continue;
            ASSERT_NE(view, nullptr) << name.toStdString();
            if (name.endsWith(QStringLiteral("-kit-frame.png"))) {
                auto *frame = qobject_cast<PageScaffold *>(view.get());
                ASSERT_NE(frame, nullptr);
                EXPECT_TRUE(frame->isSaveBarShown());
            }
            view.reset();
            if (image.after)
                image.after(*m_model);
            EXPECT_FALSE(m_model->isSettingsDirty()) << name.toStdString();
        }
    }
    EXPECT_TRUE(names.contains(QStringLiteral("light-system-support.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("dark-menubar-glyph.png")));
}

} // namespace
