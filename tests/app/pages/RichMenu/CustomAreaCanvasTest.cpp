// The custom-area canvas: which handle or area a point hits, snapping to the
// borders and to other areas' edges, moving, resizing with the smallest side,
// drawing new areas, clicks that select and deselect, by mouse and keyboard.
#include "app/pages/RichMenu/CustomAreaCanvas.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Ostrel;
using OstrelApp::CustomAreaCanvas;
using Handle = OstrelApp::CustomAreaCanvas::Handle;

namespace {

// Points are fractions of a 1000 × 500 canvas times its size.
RichMenuArea areaAt(const QString &id, double x, double y, double w, double h)
{
    RichMenuArea area;
    area.id = id;
    area.rect = {x / 1000, y / 500, w / 1000, h / 500};
    return area;
}

class CustomAreaCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.resize(1000, 500);
        canvas.setAreas({areaAt(QStringLiteral("a"), 100, 100, 200, 100), areaAt(QStringLiteral("b"), 500, 100, 200, 100)});
        // The host writes each change back, as the editor does.
        QObject::connect(&canvas, &CustomAreaCanvas::areasEdited, &canvas,
                         [this](const QList<RichMenuArea> &areas) { canvas.setAreas(areas); });
        QObject::connect(&canvas, &CustomAreaCanvas::selectionEdited, &canvas,
                         [this](const std::optional<QString> &id) { canvas.setSelected(id); });
    }

    QRectF frame(const QString &id) const
    {
        for (const RichMenuArea &area : canvas.areas()) {
            if (area.id == id)
                return canvas.toPoints(area.rect);
        }
        return {};
    }

    void drag(QPointF from, QPointF to)
    {
        canvas.changed(from, from);
        canvas.changed(from, to);
        canvas.ended(from, to);
    }

    CustomAreaCanvas canvas;
};

} // namespace

TEST_F(CustomAreaCanvasTest, HandlesAreFoundCornersFirstAndOnlyOnTheSelectedArea)
{
    EXPECT_FALSE(canvas.handle({100, 100}).has_value());
    canvas.setSelected(QStringLiteral("a"));
    struct Case
    {
        QPointF at;
        std::optional<Handle> expected;
    };
    const Case cases[] = {
        {{105, 104}, Handle::TopLeft}, // within 7 of the corner and of both edges
        {{300, 200}, Handle::BottomRight},
        {{296, 150}, Handle::Right},
        {{200, 93}, Handle::Top},
        {{200, 207}, Handle::Bottom},
        {{93, 150}, Handle::Left},
        {{200, 150}, std::nullopt},
        {{85, 150}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(canvas.handle(c.at), c.expected) << c.at.x() << "," << c.at.y();
}

TEST_F(CustomAreaCanvasTest, TheSelectedAreaWinsUnderAPressElseTheLastOne)
{
    canvas.setAreas({areaAt(QStringLiteral("a"), 100, 100, 200, 100), areaAt(QStringLiteral("b"), 150, 120, 200, 100)});
    EXPECT_EQ(canvas.area({200, 150}), QStringLiteral("b"));
    canvas.setSelected(QStringLiteral("a"));
    EXPECT_EQ(canvas.area({200, 150}), QStringLiteral("a"));
    // The right and bottom edges belong to no area.
    EXPECT_EQ(canvas.area({350, 150}), std::nullopt);
    EXPECT_EQ(canvas.area({150, 120}), QStringLiteral("a"));
    canvas.setSelected(QStringLiteral("gone"));
    EXPECT_FALSE(canvas.selectedFrame().has_value());
    EXPECT_EQ(canvas.area({200, 150}), QStringLiteral("b"));
}

TEST_F(CustomAreaCanvasTest, SnappingTakesTheNearestLineWithinSixPoints)
{
    EXPECT_EQ(CustomAreaCanvas::snap(13, {}), 13);
    EXPECT_EQ(CustomAreaCanvas::snap(13, {10, 20}), 10);
    EXPECT_EQ(CustomAreaCanvas::snap(15, {10, 20}), 10); // a tie: the earlier line
    EXPECT_EQ(CustomAreaCanvas::snap(17, {10, 23}), 23);
    EXPECT_EQ(CustomAreaCanvas::snap(17, {10, 24}), 17);
}

TEST_F(CustomAreaCanvasTest, AMovedAreaSnapsByTheNearerEdge)
{
    // a's right edge comes to 495, 5 before b's left edge: it aligns exactly.
    drag({200, 150}, {395, 150});
    EXPECT_EQ(frame(QStringLiteral("a")), QRectF(300, 100, 200, 100));
    EXPECT_EQ(canvas.selected(), QStringLiteral("a"));

    // Right edge already on a line (b's left at 500), left edge 4 from 0: the left one snaps.
    canvas.setAreas({areaAt(QStringLiteral("a"), 4, 300, 496, 100), areaAt(QStringLiteral("b"), 500, 100, 200, 100)});
    canvas.setSelected(QStringLiteral("a"));
    drag({100, 350}, {100, 345});
    EXPECT_EQ(frame(QStringLiteral("a")).left(), 0);

    // A move is held inside the canvas, then snaps: the left edge lies on the
    // border, so the right one (4 from b's left edge) decides.
    drag({100, 330}, {-400, 900});
    EXPECT_EQ(frame(QStringLiteral("a")).topLeft(), QPointF(4, 400));
}

TEST_F(CustomAreaCanvasTest, ResizingStopsFourteenPointsBeforeTheOppositeEdge)
{
    canvas.setSelected(QStringLiteral("a"));
    drag({100, 150}, {600, 150}); // the left handle dragged past the right edge
    const QRectF r = frame(QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(r.left(), 300 - CustomAreaCanvas::minSide);
    EXPECT_DOUBLE_EQ(r.right(), 300);
    EXPECT_EQ(r.top(), 100);
    EXPECT_EQ(r.bottom(), 200);
    // The bottom-right handle snaps to b's top edge.
    drag({300, 200}, {330, 104});
    EXPECT_EQ(frame(QStringLiteral("a")).bottom(), 100 + CustomAreaCanvas::minSide);
}

TEST_F(CustomAreaCanvasTest, DrawingMakesAreasOfAtLeastFourteenPoints)
{
    QSignalSpy drawn(&canvas, &CustomAreaCanvas::areaDrawn);
    drag({800, 300}, {813, 340});
    EXPECT_EQ(drawn.count(), 0);
    drag({800, 300}, {814, 314});
    ASSERT_EQ(drawn.count(), 1);
    const RMRect rect = drawn.takeFirst().at(0).value<RMRect>();
    EXPECT_DOUBLE_EQ(rect.x, 0.8);
    EXPECT_DOUBLE_EQ(rect.w, 0.014);
    EXPECT_DOUBLE_EQ(rect.h, 14.0 / 500);
    EXPECT_FALSE(canvas.draft().has_value());
    // Snapped to the canvas border.
    drag({3, 300}, {60, 497});
    ASSERT_EQ(drawn.count(), 1);
    const RMRect edge = drawn.takeFirst().at(0).value<RMRect>();
    EXPECT_EQ(edge.x, 0);
    EXPECT_DOUBLE_EQ(edge.y + edge.h, 1);
}

TEST_F(CustomAreaCanvasTest, ClicksSelectAndDeselectWithoutMoving)
{
    const RichMenuArea before = canvas.areas().first();
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_EQ(canvas.selected(), QStringLiteral("a"));
    EXPECT_EQ(canvas.areas().first(), before);
    // A press that moves 3 points over empty space deselects.
    canvas.changed({900, 400}, {900, 400});
    canvas.changed({900, 400}, {902, 402});
    canvas.ended({900, 400}, {902, 402});
    EXPECT_FALSE(canvas.selected().has_value());

    // A move that comes back within 3 points stays where the longer one put it.
    canvas.changed({150, 150}, {150, 150});
    canvas.changed({150, 150}, {170, 150});
    canvas.changed({150, 150}, {151, 150});
    canvas.ended({150, 150}, {151, 150});
    EXPECT_EQ(frame(QStringLiteral("a")).left(), 120);
}

TEST_F(CustomAreaCanvasTest, TheMouseDrawsAndTheKeyboardMoves)
{
    QSignalSpy drawn(&canvas, &CustomAreaCanvas::areaDrawn);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(800, 300));
    QTest::mouseMove(&canvas, QPoint(850, 350));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(900, 400));
    ASSERT_EQ(drawn.count(), 1);
    EXPECT_DOUBLE_EQ(drawn.first().at(0).value<RMRect>().w, 0.1);

    canvas.setSelected(QStringLiteral("b"));
    QTest::keyClick(&canvas, Qt::Key_Right);
    EXPECT_EQ(frame(QStringLiteral("b")).left(), 501);
    QTest::keyClick(&canvas, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(frame(QStringLiteral("b")).top(), 110);
    QTest::keyClick(&canvas, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(frame(QStringLiteral("b")).width(), 201);
    QTest::keyClick(&canvas, Qt::Key_PageDown);
    EXPECT_EQ(canvas.selected(), QStringLiteral("a"));
    QTest::keyClick(&canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas.selected().has_value());
}
