// The switch, the segmented control that allows no selection, the stepper that
// shows out-of-range values unchanged, the growing editor, the middle-elided
// label and the spinner: state, signals, keyboard and colours.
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
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace OstrelApp;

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
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        KitTest::ForcedAppearance forced(scheme);
        toggle.setChecked(true);
        QImage image = KitTest::render(toggle);
        EXPECT_TRUE(KitTest::near(image.pixelColor(5, 10), Theme::line().resolve(), 6))
            << KitTest::describe(image.pixelColor(5, 10));
        toggle.setChecked(false);
        image = KitTest::render(toggle);
        EXPECT_FALSE(KitTest::near(image.pixelColor(Switch::trackWidth - 5, 10), Theme::line().resolve(), 30));
    }
}

TEST(SegmentedControlTest, AllowsNoSelectionAndChoosesByClickAndArrows)
{
    SegmentedControl control({QStringLiteral("每天"), QStringLiteral("每週"), QStringLiteral("每月")});
    control.resize(control.sizeHint());
    EXPECT_EQ(control.currentIndex(), -1);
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
    EXPECT_EQ(activated.size(), 4);

    // A value that matches no segment: none chosen, announced once.
    control.setCurrentIndex(7);
    EXPECT_EQ(control.currentIndex(), -1);
    EXPECT_EQ(changed.size(), 4);
    QTest::keyClick(&control, Qt::Key_Left);
    EXPECT_EQ(control.currentIndex(), 2);
    control.setCurrentIndex(-1);
    QTest::keyClick(&control, Qt::Key_Right);
    EXPECT_EQ(control.currentIndex(), 0);
}

TEST(StepperTest, ShowsOutOfRangeValuesUnchangedAndStepsIntoTheRange)
{
    Stepper stepper(5, 60, 5);
    stepper.setFormatter([](double v) { return QStringLiteral("%1 秒").arg(v); });
    QSignalSpy spy(&stepper, &Stepper::valueChanged);
    stepper.setValue(90);
    EXPECT_EQ(stepper.text(), QStringLiteral("90 秒"));
    EXPECT_EQ(stepper.value(), 90);
    EXPECT_FALSE(stepper.upButton()->isEnabled());
    EXPECT_TRUE(stepper.downButton()->isEnabled());
    stepper.stepUp(); // nothing above the maximum
    EXPECT_EQ(stepper.value(), 90);
    stepper.stepDown();
    EXPECT_EQ(stepper.value(), 60);

    stepper.setValue(2);
    EXPECT_EQ(stepper.text(), QStringLiteral("2 秒"));
    EXPECT_FALSE(stepper.downButton()->isEnabled());
    stepper.setFocus();
    QTest::keyClick(&stepper, Qt::Key_Up);
    EXPECT_EQ(stepper.value(), 7);
    QTest::keyClick(&stepper, Qt::Key_Down);
    EXPECT_EQ(stepper.value(), 5);
    QTest::keyClick(&stepper, Qt::Key_Down);
    EXPECT_EQ(stepper.value(), 5);
    QTest::mouseClick(stepper.upButton(), Qt::LeftButton);
    EXPECT_EQ(stepper.value(), 10);
    EXPECT_EQ(spy.size(), 6);
}

TEST(StepperTest, ArrowsTogetherAreAsTallAsAFieldAndWideEnoughToHit)
{
    Stepper stepper(1, 20, 1);
    KitTest::render(stepper);
    QLineEdit field;
    FieldStyle::apply(&field);
    field.ensurePolished();
    const int fieldHeight = field.sizeHint().height();
    // A field: the 13 px line and 7 px above and below it, at the least.
    ASSERT_GE(fieldHeight, 13 + 2 * 7);
    for (KitButton *button : {stepper.upButton(), stepper.downButton()}) {
        EXPECT_GE(button->geometry().width(), 22);
        EXPECT_GE(button->geometry().height(), (fieldHeight - 1) / 2);
    }
    const int span = stepper.downButton()->geometry().bottom() - stepper.upButton()->geometry().top() + 1;
    EXPECT_GE(span, fieldHeight - 1);
    EXPECT_LE(span, fieldHeight);
    EXPECT_LT(stepper.upButton()->geometry().bottom(), stepper.downButton()->geometry().top());
    EXPECT_GE(stepper.height(), span);
}

TEST(GrowingTextEditTest, GrowsWithItsLinesBetweenMinimumAndMaximum)
{
    GrowingTextEdit editor(60, 140);
    editor.resize(300, editor.sizeHint().height());
    EXPECT_EQ(editor.height(), 60);
    editor.setPlainText(QStringLiteral("第一行\n第二行\n第三行\n第四行"));
    const int four = editor.height();
    EXPECT_GT(four, 60);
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
    label.resize(label.sizeHint().width() / 2, label.height());
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("https")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("789")));
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_LT(label.minimumSizeHint().width(), 30);
    KitTest::ForcedAppearance dark(KitTest::Scheme::Dark);
    const QImage image = KitTest::render(label, label.size());
    EXPECT_TRUE(KitTest::contains(image, namedColor(NamedColor::PrimaryText).dark(), {}, 60));
}

TEST(SpinnerTest, TurnsOnlyWhileShownAndRunning)
{
    Spinner spinner(20);
    EXPECT_TRUE(spinner.isRunning());
    EXPECT_FALSE(spinner.isAnimating());
    spinner.show();
    EXPECT_TRUE(spinner.isAnimating());
    const int before = spinner.angle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinner.angle() != before; }, 5000));
    spinner.stop();
    EXPECT_FALSE(spinner.isAnimating());
    spinner.start();
    EXPECT_TRUE(spinner.isAnimating());
    spinner.hide();
    EXPECT_FALSE(spinner.isAnimating());
    const QImage image = KitTest::render(spinner);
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
        const QImage on = KitTest::render(live, QSize(120, 28));
        const QImage off = KitTest::render(held, QSize(120, 28));
        // Beside the text, on the button's surface.
        const QColor liveFill = on.pixelColor(6, 14);
        const QColor heldFill = off.pixelColor(6, 14);
        EXPECT_GT(liveFill.hsvSaturation(), 120) << "the tint";
        EXPECT_LT(heldFill.hsvSaturation(), 60) << "no tint left";
        EXPECT_LT(heldFill.alpha(), 140) << "a faint surface";
        // The label is not the live button's white.
        bool white = false;
        for (int x = 0; x < off.width(); ++x) {
            for (int y = 0; y < off.height(); ++y)
                white = white || KitTest::near(off.pixelColor(x, y), Qt::white, 30);
        }
        EXPECT_FALSE(white);
    }
}

TEST(KitStyleTest, ComboAndSpinBoxesTakeTheFieldLookInBothAppearances)
{
    QApplication::setStyle(new KitStyle);
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        const bool dark = scheme == KitTest::Scheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const KitTest::ForcedAppearance forced(scheme);
        QComboBox combo;
        combo.addItems({QStringLiteral("從既有帳號複製"), QStringLiteral("山嵐咖啡")});
        QSpinBox spin;
        spin.setRange(0, 59);
        for (QWidget *control : std::initializer_list<QWidget *>{&combo, &spin}) {
            const QImage image = KitTest::render(*control, QSize(160, control->sizeHint().height()));
            EXPECT_EQ(control->sizeHint().height(), FieldStyle::height());
            // Inside the outline, left of the text: the field's surface.
            const QColor surface = image.pixelColor(4, image.height() / 2);
            EXPECT_TRUE(KitTest::near(surface, KitTest::over(Theme::field().resolve(dark), Qt::transparent), 6))
                << surface.name(QColor::HexArgb).toStdString();
            // The rounded corner leaves the very corner empty.
            EXPECT_LT(image.pixelColor(0, 0).alpha(), 60);
        }
        QStyleOptionSpinBox option;
        option.initFrom(&spin);
        option.rect = QRect(0, 0, 160, FieldStyle::height());
        option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        const QRect up = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &spin);
        EXPECT_GE(up.width(), KitStyle::buttonWidth) << "arrows wide enough to hit";
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
}
