#include "app/tray/OverallStatusColor.h"
#include "app/tray/StatusIcon.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

// A point of the icon's bottom-left space, as a pixel of the image.
QColor at(const QImage &image, double x, double y, double scale)
{
    return image.pixelColor(int(x * scale), int((StatusIcon::height - y) * scale));
}

class StatusIconTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(StatusIconTest, DotBubbleAndCutOuts)
{
    const bool dark = GetParam();
    const QColor dot = statusColor(StatusColor::Orange, dark);
    const QColor bubble = statusLabelColor(dark);
    const double scale = 4;
    const QImage image = StatusIcon::image(dot, bubble, scale);
    ASSERT_EQ(image.size(), QSize(80, 72));

    EXPECT_EQ(at(image, 16.5, 3.5, scale).rgb(), dot.rgb()) << "the status dot";
    EXPECT_EQ(at(image, 3, 14, scale).rgb(), bubble.rgb()) << "the bubble follows the label colour";
    EXPECT_EQ(at(image, 7.6, 11.4, scale).alpha(), 0) << "the large sparkle is a hole";
    EXPECT_EQ(at(image, 12.6, 4.0, scale).alpha(), 0) << "a transparent ring separates the dot from the bubble";
    EXPECT_EQ(at(image, 19.5, 17.5, scale).alpha(), 0) << "outside the bubble";
    EXPECT_GT(at(image, 3.0, 3.5, scale).alpha(), 0) << "the tail";
}

INSTANTIATE_TEST_SUITE_P(Tray, StatusIconTest, ::testing::Values(false, true));

TEST(StatusIconSizes, TrayRenderingsAreSquare)
{
    const QIcon icon = StatusIcon::icon(statusColor(StatusColor::Green, false), statusLabelColor(false));
    const auto sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(22, 22)));
    EXPECT_TRUE(sizes.contains(QSize(48, 48)));
}

// A tray's panel has a colour of its own (tint2's is black, whatever the
// desktop's appearance): the tray icon's bubble reads on a dark and on a light
// panel alike, for the bubble of either appearance. Only the bubble's half is
// looked at, left of the status dot, which reads anywhere.
TEST(StatusIconSizes, TheTrayIconReadsOnADarkAndOnALightPanel)
{
    for (const bool dark : {false, true}) {
        const QIcon icon = StatusIcon::icon(statusColor(StatusColor::Gray, dark), statusLabelColor(dark));
        for (const QColor panel : {QColor(Qt::black), QColor(Qt::white), QColor(0x33, 0x33, 0x33), QColor(0xdd, 0xdd, 0xdd)}) {
            SCOPED_TRACE(std::string(dark ? "dark bubble" : "light-appearance bubble") + " on "
                         + panel.name().toStdString());
            for (const int size : {22, 32}) {
                SCOPED_TRACE(size);
                QImage shown(size, size, QImage::Format_ARGB32);
                shown.fill(panel);
                {
                    QPainter painter(&shown);
                    painter.drawPixmap(0, 0, icon.pixmap(QSize(size, size)));
                }
                int standingOut = 0;
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size * 13 / 22; ++x)
                        standingOut += std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 100 ? 1 : 0;
                EXPECT_GE(standingOut, size * size / 12) << "too little of the bubble stands out from the panel";
            }
        }
    }
}

TEST(StatusColors, LightAndDarkDiffer)
{
    for (const auto color : {StatusColor::Gray, StatusColor::Red, StatusColor::Yellow, StatusColor::Green, StatusColor::Orange})
        EXPECT_NE(statusColor(color, false), statusColor(color, true));
}

} // namespace
