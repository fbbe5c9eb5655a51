// The switch, the segmented control that allows no selection, the stepper that
// shows out-of-range values unchanged, the growing editor, the middle-elided
// label and the spinner: state, signals, keyboard and colours; the kit's style
// of the controls taken from Qt (combo and spin boxes, check boxes, scroll bars).
#include "app/ui/ElidedLabel.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitStyle.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Spinner.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/Theme.h"

#include "KitTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace OstrelApp;

// Two user actions, a click and the space bar, each flip the state and give one toggled signal.
// The count of 2 is checked before the setChecked calls below, so those cannot disturb it.
TEST(SwitchTest, TogglesByClickAndSpaceAndPaintsGreenWhenOn)
{
    Switch toggle;
    QSignalSpy spy(&toggle, &Switch::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    ASSERT_EQ(spy.size(), 2);
    // Both appearances run on the same switch, which each pass leaves off. The forced appearance
    // has to be alive both for the render and for resolve(), since the expected colour is looked
    // up at the moment of the check.
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        KitTest::ForcedAppearance forced(scheme);
        toggle.setChecked(true);
        QImage image = KitTest::render(toggle);
        // When on, the sample lies 5 px from the left end of the track, and when off, 5 px from
        // the right end.
        EXPECT_TRUE(KitTest::near(image.pixelColor(5, 10), Theme::line().resolve(), 6))
            << KitTest::describe(image.pixelColor(5, 10));
        toggle.setChecked(false);
        image = KitTest::render(toggle);
        // A tolerance of 30 instead of 6 makes this negative check the stricter one: a colour that
        // merely comes close to the green fails too.
        EXPECT_FALSE(KitTest::near(image.pixelColor(Switch::trackWidth - 5, 10), Theme::line().resolve(), 30));
    }
}

TEST(SegmentedControlTest, AllowsNoSelectionAndChoosesByClickAndArrows)
{
    SegmentedControl control({QStringLiteral("每天"), QStringLiteral("每週"), QStringLiteral("每月")});
    // The size comes first because segmentRect(1) below supplies the point to click.
    control.resize(control.sizeHint());
    EXPECT_EQ(control.currentIndex(), -1);
    // The two spies separate a changed index from a choice made by the user, and their counts
    // differ as soon as a key press leaves the index where it was.
    QSignalSpy changed(&control, &SegmentedControl::currentIndexChanged);
    QSignalSpy activated(&control, &SegmentedControl::activated);

    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(1).center());
    EXPECT_EQ(control.currentIndex(), 1);
    QTest::keyClick(&control, Qt::Key_Right);
    EXPECT_EQ(control.currentIndex(), 2);
    QTest::keyClick(&control, Qt::Key_Right); // stays at the end
    EXPECT_EQ(control.currentIndex(), 2);
    QTest::keyClick(&control, Qt::Key_Left);
    EXPECT_EQ(control.currentIndex(), 1);
    // Four choices by the user: the click to 1, Right to 2, Right again at the end, and Left back
    // to 1. The press at the end counts here although the index stayed at 2, so
    // currentIndexChanged has fired only three times by now.
    EXPECT_EQ(activated.size(), 4);

    // A value that matches no segment: none chosen, announced once.
    control.setCurrentIndex(7);
    EXPECT_EQ(control.currentIndex(), -1);
    // Three changes from the user's input (-1 to 1, 1 to 2, 2 to 1) and one from
    // setCurrentIndex(7), which turns 1 into -1.
    EXPECT_EQ(changed.size(), 4);
    // With nothing chosen the arrows enter from opposite ends: Left lands on the last segment, 2,
    // and Right, after the reset to -1 below, on the first, 0.
    QTest::keyClick(&control, Qt::Key_Left);
    EXPECT_EQ(control.currentIndex(), 2);
    control.setCurrentIndex(-1);
    QTest::keyClick(&control, Qt::Key_Right);
    EXPECT_EQ(control.currentIndex(), 0);
}

TEST(StepperTest, ShowsOutOfRangeValuesUnchangedAndStepsIntoTheRange)
{
    // The arguments are minimum, maximum and step, as the results below show: values stop at 5 and
    // 60 and otherwise move by 5.
    Stepper stepper(5, 60, 5);
    stepper.setFormatter([](double v) { return QStringLiteral("%1 秒").arg(v); });
    QSignalSpy spy(&stepper, &Stepper::valueChanged);
    // setValue does not clamp. A value of 90 is kept and shown as it is, and only stepping brings
    // it back between 5 and 60.
    stepper.setValue(90);
    EXPECT_EQ(stepper.text(), QStringLiteral("90 秒"));
    EXPECT_EQ(stepper.value(), 90);
    // At 90 there is nothing to step up to, so only the down button stays enabled. Below the
    // minimum, at 2, it is the down button that is disabled.
    EXPECT_FALSE(stepper.upButton()->isEnabled());
    EXPECT_TRUE(stepper.downButton()->isEnabled());
    stepper.stepUp(); // nothing above the maximum
    EXPECT_EQ(stepper.value(), 90);
    stepper.stepDown();
    // One step down from 90 would be 85, still above the maximum, so the result is clamped to 60.
    EXPECT_EQ(stepper.value(), 60);

    stepper.setValue(2);
    EXPECT_EQ(stepper.text(), QStringLiteral("2 秒"));
    EXPECT_FALSE(stepper.downButton()->isEnabled());
    stepper.setFocus();
    QTest::keyClick(&stepper, Qt::Key_Up);
    // Steps are added to the value as it stands and not rounded to a multiple of the step: 2 + 5
    // gives 7.
    EXPECT_EQ(stepper.value(), 7);
    QTest::keyClick(&stepper, Qt::Key_Down);
    // 7 - 5 would be 2, under the minimum, so the value stops at 5. The same key pressed once more
    // changes nothing.
    EXPECT_EQ(stepper.value(), 5);
    QTest::keyClick(&stepper, Qt::Key_Down);
    EXPECT_EQ(stepper.value(), 5);
    QTest::mouseClick(stepper.upButton(), Qt::LeftButton);
    EXPECT_EQ(stepper.value(), 10);
    // One signal per real change: 90, 60, 2, 7, 5 and 10. Calls to setValue count as well, while
    // stepUp at 90 and the second Down at 5 stay silent.
    EXPECT_EQ(spy.size(), 6);
}

TEST(StepperTest, ArrowsTogetherAreAsTallAsAFieldAndWideEnoughToHit)
{
    Stepper stepper(1, 20, 1);
    // The picture is not used. Rendering comes first so that the buttons have their final geometry
    // when it is read below.
    KitTest::render(stepper);
    QLineEdit field;
    FieldStyle::apply(&field);
    // Polishing lets the style settle the field's font and look before its size hint is taken as
    // the measure for the arrows.
    field.ensurePolished();
    const int fieldHeight = field.sizeHint().height();
    // A field: the 13 px line and 7 px above and below it, at the least.
    ASSERT_GE(fieldHeight, 13 + 2 * 7);
    for (KitButton *button : {stepper.upButton(), stepper.downButton()}) {
        EXPECT_GE(button->geometry().width(), 22);
        // Two arrows with up to one pixel between them share the field's height. For a field 27 px
        // high each must be at least (27 - 1) / 2 = 13 px.
        EXPECT_GE(button->geometry().height(), (fieldHeight - 1) / 2);
    }
    // QRect::bottom() is the last row inside the rectangle, so one is added to get a height. With
    // a 27 px field the span has to be 26 or 27.
    const int span = stepper.downButton()->geometry().bottom() - stepper.upButton()->geometry().top() + 1;
    EXPECT_GE(span, fieldHeight - 1);
    EXPECT_LE(span, fieldHeight);
    // Strictly less, because bottom() and top() are both inclusive: equal values would mean that
    // the two arrows share a row of pixels.
    EXPECT_LT(stepper.upButton()->geometry().bottom(), stepper.downButton()->geometry().top());
    EXPECT_GE(stepper.height(), span);
}

TEST(GrowingTextEditTest, GrowsWithItsLinesBetweenMinimumAndMaximum)
{
    // The two numbers are the limits of the height. The editor is never shown here, so it has to
    // adapt its height within setPlainText itself, as each height is read right after the call.
    GrowingTextEdit editor(60, 140);
    editor.resize(300, editor.sizeHint().height());
    EXPECT_EQ(editor.height(), 60);
    editor.setPlainText(QStringLiteral("第一行\n第二行\n第三行\n第四行"));
    const int four = editor.height();
    EXPECT_GT(four, 60);
    // Twelve lines need more than the maximum, so the height stops at 140. Clearing the text
    // afterwards has to shrink it again, all the way to 60.
    editor.setPlainText(QStringLiteral("一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一\n十二"));
    EXPECT_EQ(editor.height(), 140);
    editor.setPlainText(QString());
    EXPECT_EQ(editor.height(), 60);
    EXPECT_GE(editor.minimumHeight(), 60);
}

TEST(ElidedLabelTest, CutsInTheMiddleAndKeepsBothEnds)
{
    const QString address = QStringLiteral("https://example.invalid/webhook/abcdefghijklmnopqrstuvwxyz0123456789");
    ElidedLabel label(address);
    label.resize(label.sizeHint());
    EXPECT_EQ(label.shownText(), address);
    // Half the width of the full text forces an elision. The text shown follows the label's
    // current width, so it is read only after the resize.
    label.resize(label.sizeHint().width() / 2, label.height());
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("https")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("789")));
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    // The small minimum lets a layout squeeze the label far below its text. A minimum as wide as
    // the address would prevent it from ever being cut.
    EXPECT_LT(label.minimumSizeHint().width(), 30);
    KitTest::ForcedAppearance dark(KitTest::Scheme::Dark);
    const QImage image = KitTest::render(label, label.size());
    // Glyphs are thin and blended at their edges, hence the wide tolerance of 60 when looking for
    // the text colour.
    EXPECT_TRUE(KitTest::contains(image, namedColor(NamedColor::PrimaryText).dark(), {}, 60));
}

TEST(SpinnerTest, TurnsOnlyWhileShownAndRunning)
{
    Spinner spinner(20);
    // Running and animating are separate states: the spinner is running from its construction, but
    // animates only while it is visible as well.
    EXPECT_TRUE(spinner.isRunning());
    EXPECT_FALSE(spinner.isAnimating());
    spinner.show();
    EXPECT_TRUE(spinner.isAnimating());
    const int before = spinner.angle();
    // The wait ends as soon as the angle differs from the one read after show(). Five seconds is
    // only the upper limit for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinner.angle() != before; }, 5000));
    spinner.stop();
    EXPECT_FALSE(spinner.isAnimating());
    spinner.start();
    EXPECT_TRUE(spinner.isAnimating());
    spinner.hide();
    // Hiding ends the animation without a call to stop(), just as stop() ended it above without
    // hiding.
    EXPECT_FALSE(spinner.isAnimating());
    const QImage image = KitTest::render(spinner);
    // The spinner is hidden and not animating at this point, and still has to paint itself in the
    // secondary text colour.
    EXPECT_TRUE(KitTest::contains(image, namedColor(NamedColor::SecondaryText).resolve(), {}, 40));
}

TEST(KitButtonTest, ADisabledProminentButtonReadsAsDisabledInBothAppearances)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        SCOPED_TRACE(scheme == KitTest::Scheme::Dark ? "dark" : "light");
        const KitTest::ForcedAppearance forced(scheme);
        KitButton live(QStringLiteral("下一步"), KitButton::Style::Prominent);
        KitButton held(QStringLiteral("下一步"), KitButton::Style::Prominent);
        held.setEnabled(false);
        // Both buttons have the same text, style and size, so one sample point, 6 px in and at
        // half of the 28 px height, hits the same spot on each.
        const QImage on = KitTest::render(live, QSize(120, 28));
        const QImage off = KitTest::render(held, QSize(120, 28));
        // Beside the text, on the button's surface.
        const QColor liveFill = on.pixelColor(6, 14);
        const QColor heldFill = off.pixelColor(6, 14);
        // Saturation runs from 0 to 255. The gap between the two limits, above 120 for the live
        // button and below 60 for the disabled one, keeps the two clearly apart.
        EXPECT_GT(liveFill.hsvSaturation(), 120) << "the tint";
        EXPECT_LT(heldFill.hsvSaturation(), 60) << "no tint left";
        EXPECT_LT(heldFill.alpha(), 140) << "a faint surface";
        // The label is not the live button's white.
        bool white = false;
        // Where the glyphs fall depends on the font, so the whole picture is searched and a single
        // near-white pixel is enough to fail.
        for (int x = 0; x < off.width(); ++x) {
            for (int y = 0; y < off.height(); ++y)
                white = white || KitTest::near(off.pixelColor(x, y), Qt::white, 30);
        }
        EXPECT_FALSE(white);
    }
}

TEST(KitStyleTest, ComboAndSpinBoxesTakeTheFieldLookInBothAppearances)
{
    // The application takes ownership of the style. It is set before the widgets are made, so that
    // they get their size hints and painting from it.
    QApplication::setStyle(new KitStyle);
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        const bool dark = scheme == KitTest::Scheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const KitTest::ForcedAppearance forced(scheme);
        QComboBox combo;
        combo.addItems({QStringLiteral("從既有帳號複製"), QStringLiteral("山嵐咖啡")});
        QSpinBox spin;
        spin.setRange(0, 59);
        // The element type is spelled out because &combo and &spin are pointers to different
        // classes, from which no common type would be deduced.
        for (QWidget *control : std::initializer_list<QWidget *>{&combo, &spin}) {
            const QImage image = KitTest::render(*control, QSize(160, control->sizeHint().height()));
            EXPECT_EQ(control->sizeHint().height(), FieldStyle::height());
            // Inside the outline, left of the text: the field's surface.
            const QColor surface = image.pixelColor(4, image.height() / 2);
            // The control is rendered with nothing behind it, so the expected colour is laid over
            // transparent and not over a window's background.
            EXPECT_TRUE(KitTest::near(surface, KitTest::over(Theme::field().resolve(dark), Qt::transparent), 6))
                << surface.name(QColor::HexArgb).toStdString();
            // The rounded corner leaves the very corner empty.
            EXPECT_LT(image.pixelColor(0, 0).alpha(), 60);
        }
        // The option is filled by hand, with a rectangle of the field's size and the up and down
        // arrows, so the answer does not depend on the spin box's own geometry.
        QStyleOptionSpinBox option;
        option.initFrom(&spin);
        option.rect = QRect(0, 0, 160, FieldStyle::height());
        option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        const QRect up = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &spin);
        EXPECT_GE(up.width(), KitStyle::buttonWidth) << "arrows wide enough to hit";
    }
    // The style is application-wide and would carry over into later tests. A failed EXPECT does
    // not leave the function, so this line is still reached after one.
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// A check box in each state, as the kit draws it: the brand green with a white
// tick when ticked, the field's surface with an outline one can find when
// clear, faded when disabled; the focus ring around the box, not the label.
TEST(KitStyleTest, CheckBoxesAreTheKitsBoxesInBothAppearances)
{
    QApplication::setStyle(new KitStyle);
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        const bool dark = scheme == KitTest::Scheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const KitTest::ForcedAppearance forced(scheme);
        const QColor green = Theme::line().resolve(dark);
        // Asks the style where the indicator lies. The option takes the widget's current
        // rectangle, so this is called after the render.
        const auto boxOf = [](QCheckBox &box) {
            QStyleOptionButton option;
            option.initFrom(&box);
            return box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        };

        QCheckBox ticked(QStringLiteral("包含 LINE 憑證"));
        ticked.setChecked(true);
        const QImage on = KitTest::render(ticked);
        const QRect box = boxOf(ticked);
        EXPECT_EQ(box.size(), QSize(KitStyle::checkBoxSize, KitStyle::checkBoxSize));
        // Three pixels in from the corner is past the rounding and beside the tick, so the sample
        // shows the fill alone.
        EXPECT_TRUE(KitTest::near(on.pixelColor(box.left() + 3, box.top() + 3), green, 8))
            << KitTest::describe(on.pixelColor(box.left() + 3, box.top() + 3));
        EXPECT_LT(on.pixelColor(box.topLeft()).alpha(), 200) << "a rounded corner";
        // The search is narrowed by 3 px on each side, so white outside the box cannot pass for
        // the tick.
        EXPECT_TRUE(KitTest::contains(on, Qt::white, box.adjusted(3, 3, -3, -3), 40)) << "the tick";

        QCheckBox clear(QStringLiteral("包含 LINE 憑證"));
        const QImage off = KitTest::render(clear);
        const QColor inside = off.pixelColor(box.center());
        EXPECT_TRUE(KitTest::near(inside, Theme::field().resolve(dark), 3)) << KitTest::describe(inside);
        // The outline stands out from the surface it encloses.
        const QColor edge = off.pixelColor(box.center().x(), box.top());
        // Sampled in the middle of the top edge, away from the rounded corners. The difference is
        // in grey levels from 0 to 255, so it holds for a light outline as well as for a dark one.
        EXPECT_GT(std::abs(qGray(edge.rgb()) - qGray(inside.rgb())), 40) << KitTest::describe(edge);

        QCheckBox held(QStringLiteral("包含 LINE 憑證"));
        held.setChecked(true);
        held.setEnabled(false);
        const QImage faded = KitTest::render(held);
        // The rectangle measured on the ticked box is reused, which works because both have the
        // same text and so the same geometry.
        const QColor heldFill = faded.pixelColor(box.left() + 3, box.top() + 3);
        EXPECT_LT(heldFill.alpha(), 140) << "a disabled box reads as disabled";

        // Focused: a ring outside the box; no frame around the label.
        QCheckBox focused(QStringLiteral("包含 LINE 憑證"));
        QStyleOptionButton option;
        option.initFrom(&focused);
        // The focus is set in the option only, so neither a shown window nor real keyboard focus
        // is needed.
        option.state |= QStyle::State_HasFocus;
        // This check box is neither rendered nor resized, so its rectangle is given here. Its size
        // hint makes the indicator fall where box is.
        option.rect = QRect(QPoint(), focused.sizeHint());
        EXPECT_EQ(focused.style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, &focused), box);
        QImage ring(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        ring.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the picture is converted and read.
            QPainter painter(&ring);
            focused.style()->drawControl(QStyle::CE_CheckBox, &option, &painter, &focused);
        }
        ring = ring.convertToFormat(QImage::Format_ARGB32);
        // One row above the box, so the ring has to lie outside it and not on the outline.
        EXPECT_GT(ring.pixelColor(box.center().x(), box.top() - 1).alpha(), 60) << "the ring";
        const QRect label = focused.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &focused);
        EXPECT_LT(ring.pixelColor(label.right() - 1, label.center().y()).alpha(), 10) << "no frame at the label's end";
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// A scroll bar is a slim capsule on no track and without arrows: all of the
// bar's length is the capsule's to travel, the capsule is as long as the page
// is of the whole, and a press beside it pages.
TEST(KitStyleTest, ScrollBarsAreASlimCapsuleWithoutArrowsInBothAppearances)
{
    QApplication::setStyle(new KitStyle);
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        const bool dark = scheme == KitTest::Scheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const KitTest::ForcedAppearance forced(scheme);
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 300);
        // The whole is 300 + 100 = 400 units, and the bar is rendered 400 px long. One unit is
        // therefore one pixel, and positions can be compared with values directly.
        bar.setPageStep(100);
        EXPECT_EQ(bar.sizeHint().width(), KitStyle::scrollBarExtent);
        // Rendering also gives the bar its size, which the option below takes over through
        // bar.rect().
        const QImage image = KitTest::render(bar, QSize(KitStyle::scrollBarExtent, 400));
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.rect = bar.rect();
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        // The option is captured by reference, so later changes to its sliderPosition show in the
        // next call.
        const auto rect = [&](QStyle::SubControl control) {
            return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, control, &bar);
        };
        EXPECT_TRUE(rect(QStyle::SC_ScrollBarAddLine).isEmpty()) << "no arrows";
        EXPECT_TRUE(rect(QStyle::SC_ScrollBarSubLine).isEmpty()) << "no arrows";
        EXPECT_EQ(rect(QStyle::SC_ScrollBarGroove), bar.rect());
        const QRect thumb = rect(QStyle::SC_ScrollBarSlider);
        EXPECT_EQ(thumb.top(), 0);
        EXPECT_EQ(thumb.height(), 100) << "a page of 100 in 400";
        // No track: nothing painted below the capsule, nor at its sides.
        EXPECT_EQ(image.pixelColor(6, 300).alpha(), 0);
        EXPECT_EQ(image.pixelColor(0, 50).alpha(), 0);
        // The capsule: the secondary text tone, faint, rounded at its ends.
        const QColor capsule = image.pixelColor(6, 50);
        EXPECT_GT(capsule.alpha(), 40) << KitTest::describe(capsule);
        EXPECT_LT(capsule.alpha(), 200);
        EXPECT_LT(image.pixelColor(3, 2).alpha(), 40) << "a rounded end";
        const QColor tone = namedColor(NamedColor::SecondaryText).resolve(dark);
        // The colour's tone is compared apart from its alpha, which is checked above. The margin
        // of 12 leaves room for rounding in a faint colour.
        EXPECT_LE(std::abs(capsule.red() - tone.red()), 12) << KitTest::describe(capsule);

        // A press below the capsule pages down.
        bar.show();
        // The capsule covers rows 0 to 99, so row 350 is beside it. One press moves by one page,
        // from 0 to 100, and not to the place pressed.
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(6, 350));
        EXPECT_EQ(bar.value(), 100);
        // The option is a snapshot and does not follow the bar, so the position is copied again
        // after each move.
        option.sliderPosition = bar.sliderPosition();
        EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider).top(), 100);
        // At the end the capsule reaches the bar's end.
        bar.setValue(bar.maximum());
        option.sliderPosition = bar.sliderPosition();
        // At the maximum of 300 the capsule covers rows 300 to 399, the last row of the bar.
        EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider).bottom(), bar.rect().bottom());
        bar.hide();
    }
    // A huge range keeps a capsule one can grab.
    QScrollBar huge(Qt::Horizontal);
    // Maximum plus page step is exactly the largest int. Multiplied by the bar's length it would
    // no longer fit, so the style's arithmetic has to cope with that.
    huge.setRange(0, std::numeric_limits<int>::max() - 1);
    huge.setPageStep(1);
    huge.resize(300, KitStyle::scrollBarExtent);
    QStyleOptionSlider wide;
    wide.initFrom(&huge);
    wide.orientation = Qt::Horizontal;
    wide.minimum = huge.minimum();
    wide.maximum = huge.maximum();
    wide.pageStep = huge.pageStep();
    wide.sliderPosition = huge.maximum();
    const QRect grip = huge.style()->subControlRect(QStyle::CC_ScrollBar, &wide, QStyle::SC_ScrollBarSlider, &huge);
    // In proportion, a page of 1 in about two thousand million would be far less than a pixel on
    // 300, so the minimum length applies.
    EXPECT_EQ(grip.width(), KitStyle::scrollThumbMinimum);
    // The enlarged capsule must still end at the bar's last pixel, 299, when the position is at
    // its maximum.
    EXPECT_EQ(grip.right(), huge.rect().right());
    QApplication::setStyle(QStringLiteral("Fusion"));
}
