// One view into one PNG: the size, the appearance, the placement of views smaller
// and larger than the image, and what happens when the file cannot be written.

#include "app/snapshot/SnapshotFrame.h"
#include "app/snapshot/SnapshotRenderer.h"

#include "Coro.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace OstrelApp;
using namespace OstrelApp::SnapshotRenderer;

namespace {

// A block of one colour with a fixed natural size.
class Block final : public QWidget
{
public:
    Block(QColor colour, QSize natural, QSizePolicy::Policy policy) : m_colour(colour), m_natural(natural)
    {
        setSizePolicy(policy, policy);
    }
    QSize sizeHint() const override { return m_natural; }
    QSize minimumSizeHint() const override { return m_natural; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
    QSize m_natural;
};

class SnapshotRendererTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    std::optional<QString> draw(std::unique_ptr<QWidget> view, QSize size, const QString &appearance,
                                const QString &file)
    {
        auto result = TestSupport::runCoro(render(std::move(view), size, appearance, file));
        EXPECT_TRUE(result.has_value()) << "the render did not end";
        return result.value_or(QStringLiteral("no result"));
    }

    QTemporaryDir m_dir;
};

TEST_F(SnapshotRendererTest, OnlyExactlyDarkIsTheDarkAppearance)
{
    struct Case
    {
        QString name;
        bool dark;
    };
    for (const Case &c : {Case{QStringLiteral("dark"), true}, Case{QStringLiteral("light"), false},
                          Case{QStringLiteral("Dark"), false}, Case{QString(), false}}) {
        EXPECT_EQ(isDark(c.name), c.dark) << c.name.toStdString();
        // An empty frame shows the window colour of the appearance.
        const QString file = path(QStringLiteral("empty.png"));
        ASSERT_EQ(draw(std::make_unique<QWidget>(), QSize(40, 30), c.name, file), std::nullopt);
        const QImage image(file);
        ASSERT_EQ(image.size(), QSize(40, 30));
        EXPECT_EQ(image.pixelColor(20, 15).lightness() < 128, c.dark) << c.name.toStdString();
    }
}

TEST_F(SnapshotRendererTest, SmallerViewIsCentredLargerIsCutAndGrowingFills)
{
    const QString small = path(QStringLiteral("small.png"));
    ASSERT_EQ(draw(std::make_unique<Block>(Qt::red, QSize(20, 10), QSizePolicy::Fixed), QSize(100, 50),
                   darkAppearance, small),
              std::nullopt);
    const QImage centred(small);
    EXPECT_EQ(centred.pixelColor(50, 25), QColor(Qt::red));
    EXPECT_EQ(centred.pixelColor(40, 20), QColor(Qt::red));
    EXPECT_NE(centred.pixelColor(38, 25), QColor(Qt::red));
    EXPECT_NE(centred.pixelColor(50, 18), QColor(Qt::red));

    // 200 x 100 in 100 x 50: 50 and 25 cut on each side, so the middle is the view's.
    const QRect cut = SnapshotFrame::placement(Block(Qt::blue, QSize(200, 100), QSizePolicy::Fixed), QSize(100, 50));
    EXPECT_EQ(cut, QRect(-50, -25, 200, 100));

    const QString grown = path(QStringLiteral("grown.png"));
    ASSERT_EQ(draw(std::make_unique<Block>(Qt::green, QSize(20, 10), QSizePolicy::Expanding), QSize(100, 50),
                   lightAppearance, grown),
              std::nullopt);
    const QImage filled(grown);
    EXPECT_EQ(filled.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(filled.pixelColor(99, 49), QColor(Qt::green));
}

TEST_F(SnapshotRendererTest, AFileOfTheSameNameIsReplaced)
{
    const QString file = path(QStringLiteral("same.png"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    ASSERT_EQ(draw(std::make_unique<Block>(Qt::red, QSize(8, 8), QSizePolicy::Fixed), QSize(16, 16), lightAppearance,
                   file),
              std::nullopt);
    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 16));
}

TEST_F(SnapshotRendererTest, AFailedWriteIsReportedAndTheNextImageStillWorks)
{
    const QString missing = path(QStringLiteral("no-such-folder/a.png"));
    const auto failed = draw(std::make_unique<QWidget>(), QSize(10, 10), lightAppearance, missing);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->contains(missing)) << failed->toStdString();
    EXPECT_FALSE(QFile::exists(missing));

    const QString next = path(QStringLiteral("b.png"));
    EXPECT_EQ(draw(std::make_unique<QWidget>(), QSize(10, 10), lightAppearance, next), std::nullopt);
    EXPECT_TRUE(QFile::exists(next));
}

} // namespace
