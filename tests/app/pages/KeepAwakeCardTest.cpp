// The keep-awake card against stand-ins of logind and the screen saver on a
// private bus that also serves as the system bus: the switch, the durations with
// and without an end, the display switch, an expiry the model reaches by itself,
// the next 09:00, and what the card says this desktop supports.
#include "app/pages/Accounts/KeepAwakeCard.h"
#include "app/pages/Accounts/KeepAwakeDurationButtons.h"

#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/TimeFormat.h"

#include "../model/ModelFixture.h"

#include "PowerServices.h"

#include <QAbstractButton>
#include <QTest>

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::KeepAwakeCard;
using OstrelApp::KeepAwakeDurationButtons;
using TestSupport::waitUntil;

namespace {

class KeepAwakeCardTest : public TestSupport::ModelFixture, protected TestSupport::PowerServices
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        ASSERT_TRUE(onOneBus()) << "run through private-bus.sh --system";
        ASSERT_TRUE(serveLogin());
        GlobalSettings g;
        g.keepAwake = false;
        writeGlobal(g);
    }

    void withScreenSaver() { ASSERT_TRUE(serveScreenSaver()); }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static void showCard(QWidget &card)
    {
        card.resize(900, 600);
        card.show();
        settle();
    }

    static QAbstractButton *duration(const KeepAwakeCard &card, const QString &label)
    {
        for (QWidget *button : card.durations()->buttons()) {
            auto *b = static_cast<QAbstractButton *>(button);
            if (b->text() == label)
                return b;
        }
        return nullptr;
    }

};

TEST_F(KeepAwakeCardTest, KeepAwakeWithoutAnEndHoldsLogindsInhibitorUntilTurnedOff)
{
    withScreenSaver();
    AppModel &m = start();
    KeepAwakeCard card(m);
    showCard(card);
    EXPECT_EQ(card.statePill()->text(), QStringLiteral("關閉"));
    EXPECT_EQ(card.statePill()->color(), OstrelApp::namedColor(OstrelApp::NamedColor::Gray));
    EXPECT_EQ(card.keepAwakeHelp()->text(), QStringLiteral("關閉時，電腦會依系統設定進入睡眠"));
    EXPECT_FALSE(card.keepAwakeSwitch()->isChecked());
    EXPECT_TRUE(card.durations()->selectedLabels().isEmpty());

    QTest::mouseClick(card.keepAwakeSwitch(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(m.global().keepAwake);
    EXPECT_FALSE(m.global().keepAwakeUntil) << "without an end";
    EXPECT_EQ(card.statePill()->text(), QStringLiteral("喚醒中"));
    EXPECT_EQ(card.keepAwakeHelp()->text(), QStringLiteral("無限期"));
    EXPECT_EQ(card.durations()->selectedLabels(), QStringList{QStringLiteral("無限期")});
    ASSERT_TRUE(waitUntil([&] { return m.power().isActive(); }));
    ASSERT_EQ(login->inhibitCalls().size(), 1);
    EXPECT_EQ(login->inhibitCalls().first().what, QStringLiteral("idle"));
    // Saved at once, on the global settings' writer.
    EXPECT_TRUE(waitUntil([&] { return storedGlobal().keepAwake; })) << "saved at once";
    EXPECT_FALSE(m.isSettingsDirty());
    EXPECT_FALSE(m.power().isDisplayActive()) << "the display may sleep unless asked";

    // The display too: the help says so, the screen saver is asked.
    QTest::mouseClick(card.displaySwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(card.keepAwakeHelp()->text(), QStringLiteral("無限期・螢幕保持開啟"));
    ASSERT_TRUE(waitUntil([&] { return m.power().isDisplayActive(); }));
    EXPECT_FALSE(screenSaver->activeCookies().isEmpty());

    QTest::mouseClick(card.keepAwakeSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(m.global().keepAwake);
    EXPECT_EQ(card.statePill()->text(), QStringLiteral("關閉"));
    EXPECT_TRUE(card.displaySwitch()->isChecked()) << "the display switch keeps its own value";
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(0) && screenSaver->activeCookies().isEmpty(); }));
}

TEST_F(KeepAwakeCardTest, ATimedKeepAwakeEndsWhenItsTimeHasComeOrWhenSwitchedOff)
{
    withScreenSaver();
    AppModel &m = start();
    KeepAwakeCard card(m);
    showCard(card);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(duration(card, QStringLiteral("4 小時")), Qt::LeftButton);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    settle();
    ASSERT_TRUE(m.global().keepAwakeUntil);
    EXPECT_GE(*m.global().keepAwakeUntil, before.addSecs(14400));
    EXPECT_LE(*m.global().keepAwakeUntil, after.addSecs(14400));
    EXPECT_TRUE(card.keepAwakeSwitch()->isChecked());
    EXPECT_TRUE(card.durations()->selectedLabels().isEmpty()) << "a timed option is never highlighted";
    EXPECT_EQ(card.keepAwakeHelp()->text(),
              QStringLiteral("至 ") + OstrelApp::TimeFormat::shortTime(m.global().keepAwakeUntil->toLocalTime().time()));
    ASSERT_TRUE(waitUntil([&] { return m.power().isActive(); }));

    // The hour has passed by the job loop's next pass: the card follows without a click.
    GlobalSettings g = m.global();
    g.keepAwakeUntil = QDateTime::currentDateTimeUtc().addSecs(-1);
    m.setGlobal(g);
    m.applyPowerState();
    settle();
    EXPECT_FALSE(card.keepAwakeSwitch()->isChecked());
    EXPECT_EQ(card.statePill()->text(), QStringLiteral("關閉"));
    EXPECT_TRUE(waitUntil([&] { return login->isReleased(0); }));

    // Switching off while a timed keep-awake runs ends it at once.
    QTest::mouseClick(duration(card, QStringLiteral("1 小時")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(m.keepAwakeActive());
    QTest::mouseClick(card.keepAwakeSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(m.keepAwakeActive());
    EXPECT_FALSE(m.global().keepAwakeUntil);
    EXPECT_TRUE(waitUntil([&] { return !storedGlobal().keepAwake; }));

    // The display switch works while keep-awake is off and holds nothing then.
    QTest::mouseClick(card.displaySwitch(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(m.global().keepDisplayAwake);
    EXPECT_EQ(card.keepAwakeHelp()->text(), QStringLiteral("關閉時，電腦會依系統設定進入睡眠"));
    EXPECT_FALSE(m.power().isDisplayActive());
}

TEST_F(KeepAwakeCardTest, UntilNineTomorrowMeansTheNextNineOClock)
{
    const QDate day(2026, 12, 19);
    struct Case
    {
        QTime now;
        double seconds;
    };
    const Case cases[] = {
        {QTime(8, 59, 30), 30},
        {QTime(9, 0, 0), 24 * 3600},
        {QTime(23, 30), 9.5 * 3600},
        {QTime(0, 0), 9 * 3600},
    };
    for (const Case &c : cases) {
        const QDateTime now(day, c.now, Qt::LocalTime);
        EXPECT_EQ(KeepAwakeDurationButtons::resolve(-1.0, now), c.seconds) << c.now.toString().toStdString();
    }
    EXPECT_EQ(KeepAwakeDurationButtons::resolve(std::nullopt, QDateTime::currentDateTime()), std::nullopt);
    EXPECT_EQ(KeepAwakeDurationButtons::resolve(3600.0, QDateTime::currentDateTime()), 3600.0);
    EXPECT_EQ(KeepAwakeDurationButtons::resolve(0.0, QDateTime::currentDateTime()), 0.0);
    QStringList labels;
    for (const auto &option : KeepAwakeDurationButtons::standardOptions())
        labels << option.label;
    EXPECT_EQ(labels, (QStringList{QStringLiteral("無限期"), QStringLiteral("1 小時"), QStringLiteral("4 小時"),
                                   QStringLiteral("8 小時"), QStringLiteral("到明早 9 點")}));
}

TEST_F(KeepAwakeCardTest, TheCardSaysWhatThisDesktopCanKeepAwake)
{
    // logind answers; no screen saver service runs on this desktop.
    AppModel &m = start();
    KeepAwakeCard card(m);
    showCard(card);
    ASSERT_TRUE(waitUntil([&] {
        const auto known = m.power().availability();
        return known.system != PowerAssertion::Support::Unknown && known.display != PowerAssertion::Support::Unknown;
    }));
    settle();
    const QStringList lines = card.supportLabel()->text().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("閒置睡眠：這個桌面可由 logind 阻止"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("螢幕關閉：這個桌面無法阻止（螢幕保護程式服務沒有回應："))) << lines[1].toStdString();

    // Holding keep-awake says it is held.
    m.setKeepAwake(true);
    ASSERT_TRUE(waitUntil([&] { return m.power().isActive(); }));
    settle();
    EXPECT_EQ(card.supportLabel()->text().split(u'\n')[0], QStringLiteral("閒置睡眠：已由 logind 阻止"));

    // logind refusing a request: what the desktop said is shown.
    m.setKeepAwake(false);
    login->setRefusing(true);
    m.setKeepAwake(true);
    ASSERT_TRUE(waitUntil([&] { return m.power().availability().system == PowerAssertion::Support::Unavailable; }));
    settle();
    EXPECT_TRUE(card.supportLabel()->text().startsWith(QStringLiteral("閒置睡眠：這個桌面無法阻止（logind 沒有回應：")))
        << card.supportLabel()->text().toStdString();
}

} // namespace
