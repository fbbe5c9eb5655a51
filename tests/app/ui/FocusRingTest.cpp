// The keyboard's ring: a kit button of every style and a window row button
// (the sidebar's, the account menu's and the tray panel's rows) draw the ring
// in the brand colour at their edge once Tab brings focus to them, and nothing
// there before, in both appearances.
#include "app/ui/KitButton.h"
#include "app/ui/Theme.h"
#include "app/window/WindowKit.h"

#include "KitTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

// What the widget itself paints, without the window's background.
QImage painted(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct Case
{
    const char *name;
    std::function<QWidget *(QWidget *parent)> make;
};

} // namespace

TEST(FocusRingTest, ButtonsAndRowsDrawTheRingWhenTabBringsThemFocus)
{
    const auto kitButton = [](KitButton::Style style, const QString &text, const QString &symbol) {
        return [style, text, symbol](QWidget *parent) -> QWidget * {
            auto *button = new KitButton(text, style, parent);
            if (!symbol.isEmpty())
                button->setSymbol(symbol);
            button->setFixedSize(96, 26);
            return button;
        };
    };
    const std::vector<Case> cases = {
        {"plain", kitButton(KitButton::Style::Plain, QStringLiteral("取消"), QString())},
        {"plain icon only", kitButton(KitButton::Style::Plain, QString(), QStringLiteral("arrow.clockwise"))},
        {"borderless", kitButton(KitButton::Style::Borderless, QStringLiteral("匯出"), QString())},
        {"bordered", kitButton(KitButton::Style::Bordered, QStringLiteral("重新整理"), QString())},
        {"row button",
         [](QWidget *parent) -> QWidget * {
             auto *row = new RowButton(6, 0.1, 0.05, parent);
             row->addPart(new QLabel(QStringLiteral("總覽")), 1);
             row->setFixedSize(180, 28);
             return row;
         }},
    };
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        const KitTest::ForcedAppearance forced(scheme);
        QColor ring = Theme::line().resolve();
        ring.setAlphaF(0.6f);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scheme == KitTest::Scheme::Dark ? ", dark" : ", light"));
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *field = new QLineEdit(&window);
            layout->addWidget(field);
            QWidget *button = c.make(&window);
            layout->addWidget(button);
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            field->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(field->hasFocus());
            const QImage before = painted(*button);

            QTest::keyClick(field, Qt::Key_Tab);
            ASSERT_TRUE(button->hasFocus()) << "Tab reaches it";
            const QImage after = painted(*button);

            // Along all four edges, away from the rounded corners: the ring over
            // whatever the button paints there without focus.
            const int w = button->width();
            const int h = button->height();
            const QList<QPoint> edge = {QPoint(1, h / 2), QPoint(w - 2, h / 2), QPoint(w / 2, 1), QPoint(w / 2, h - 2),
                                        QPoint(w / 4, 1), QPoint(w / 4, h - 2)};
            for (const QPoint &p : edge) {
                const QColor expected = KitTest::over(ring, before.pixelColor(p));
                EXPECT_TRUE(KitTest::near(after.pixelColor(p), expected, 8))
                    << "at " << p.x() << "," << p.y() << ": " << KitTest::describe(after.pixelColor(p))
                    << " instead of " << KitTest::describe(expected);
                EXPECT_FALSE(KitTest::near(before.pixelColor(p), expected, 8)) << "no ring before the focus";
            }

            // Focus gone: the ring goes with it.
            QTest::keyClick(button, Qt::Key_Backtab);
            ASSERT_TRUE(field->hasFocus());
            const QImage left = painted(*button);
            for (const QPoint &p : edge)
                EXPECT_TRUE(KitTest::near(left.pixelColor(p), before.pixelColor(p), 2));
        }
    }
}
