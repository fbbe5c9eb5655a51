// The avatar's initial and colour from the name, and the copy button's
// clipboard write and 1.4 s check mark.
#include "app/ui/Avatar.h"
#include "app/ui/CopyButton.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"

#include "KitTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace OstrelApp;

// Checks how an avatar derives its letter and colour from a name, and how a copy button writes to
// the clipboard and shows a check until a reset. The avatar tests mostly call static functions
// with known names and hashes; one renders the widget in both appearances. The copy tests use a
// fixture that stores scheduled resets instead of starting timers, so each test decides whether
// and in which order they run. That lets overlapping presses and a reset arriving after the
// button's deletion be played through without waiting.
TEST(AvatarTest, InitialAndColourFollowTheName)
{
    const struct
    {
        QString name;
        // Leading spaces and tabs are skipped but a newline is kept, the case is left alone, and a
        // name with nothing but spaces gives "?".
        QString initial;
        // Computed from the untrimmed name: "A" gives 65 % 9 = 2, while " A" hashes to 32 * 31 +
        // 65 = 1057 and 1057 % 9 = 4.
        int index;
    } cases[] = {
        {QStringLiteral("A"), QStringLiteral("A"), 2},          // h = 65, pink
        {QStringLiteral(" A"), QStringLiteral("A"), 4},         // h = 1057, teal
        {QString(), QStringLiteral("?"), 0},                     // blue
        {QStringLiteral("   "), QStringLiteral("?"), Avatar::paletteIndex(QStringLiteral("   "))},
        {QStringLiteral("王"), QStringLiteral("王"), 5},         // 29579, indigo
        {QString(14, u'a'), QStringLiteral("a"), 2},             // wraps negative
        {QString(13, u'a'), QStringLiteral("a"), 0},
        {QStringLiteral("\t小明"), QStringLiteral("小"), Avatar::paletteIndex(QStringLiteral("\t小明"))},
        {QStringLiteral("\n小明"), QStringLiteral("\n"), Avatar::paletteIndex(QStringLiteral("\n小明"))},
        {QStringLiteral("alice"), QStringLiteral("a"), Avatar::paletteIndex(QStringLiteral("alice"))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Avatar::initial(c.name), c.initial) << c.name.toStdString();
        EXPECT_EQ(Avatar::paletteIndex(c.name), c.index) << c.name.toStdString();
    }
    EXPECT_EQ(Avatar::hash(QStringLiteral("A")), 65);
    EXPECT_EQ(Avatar::hash(QStringLiteral(" A")), 1057);
    // The hash wraps as a signed 64-bit value, so a long enough name can turn it negative;
    // paletteIndex must still return a valid position, here 2.
    EXPECT_LT(Avatar::hash(QString(14, u'a')), 0);
    EXPECT_GT(Avatar::hash(QString(13, u'a')), 0);
    // The palette in its order.
    const QList<DynamicColor> expected{namedColor(NamedColor::Blue),   namedColor(NamedColor::Purple),
                                       namedColor(NamedColor::Pink),   namedColor(NamedColor::Orange),
                                       namedColor(NamedColor::Teal),   namedColor(NamedColor::Indigo),
                                       namedColor(NamedColor::Mint),   namedColor(NamedColor::Cyan),
                                       namedColor(NamedColor::Brown)};
    // paletteIndex is a position in this list, so inserting or moving a colour would recolour
    // existing names.
    EXPECT_EQ(Avatar::palette(), expected);
}

TEST(AvatarTest, TheMostNegativeHashGivesBrown)
{
    // The magnitude of the minimum is 2^63, and 2^63 % 9 = 8. It does not fit in a qint64, so
    // negating the hash before taking the remainder would overflow.
    EXPECT_EQ(Avatar::indexForHash(std::numeric_limits<qint64>::min()), 8);
    EXPECT_EQ(Avatar::indexForHash(std::numeric_limits<qint64>::max()), int(std::numeric_limits<qint64>::max() % 9));
    // The magnitude decides: 65 % 9 = 2. Shifting the negative remainder up by 9 would give 7
    // instead.
    EXPECT_EQ(Avatar::indexForHash(-65), 2);
    EXPECT_EQ(Avatar::palette().at(8), namedColor(NamedColor::Brown));
}

TEST(AvatarTest, EmojiAndSequencesAreOneInitial)
{
    // The thumb and its skin tone are two code points in four UTF-16 units, so taking the first
    // QChar would cut a surrogate pair in half.
    const QString thumbs = QStringLiteral("👍🏽小明");
    EXPECT_EQ(Avatar::initial(thumbs), QStringLiteral("👍🏽"));
    // Three emoji held together by zero-width joiners count as one character; splitting at code
    // points would leave just the man.
    const QString family = QStringLiteral("👨‍👩‍👧好");
    EXPECT_EQ(Avatar::initial(family), QStringLiteral("👨‍👩‍👧"));
    EXPECT_EQ(Avatar::initial(QStringLiteral("🇹🇼")), QStringLiteral("🇹🇼"));
}

TEST(AvatarTest, PaintsItsColourInEachAppearance)
{
    // Built once, outside the loop, so the same widget has to pick up the changed appearance when
    // it paints.
    Avatar avatar(QStringLiteral("A"), 40);
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        KitTest::ForcedAppearance forced(scheme);
        const QImage image = KitTest::render(avatar);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        // Left of the letter at half height, inside the circle. "A" has index 2, which is pink.
        const QColor side = image.pixelColor(4, 20);
        EXPECT_LT(std::abs(side.hue() - namedColor(NamedColor::Pink).resolve().hue()), 8) << KitTest::describe(side);
        EXPECT_TRUE(KitTest::contains(image, Qt::white, QRect(10, 10, 20, 20), 20));
    }
}

// Collects the resets a CopyButton schedules, in the order of the presses, so a test can run them
// by hand or not at all.
class CopyButtonTest : public ::testing::Test
{
protected:
    struct Scheduled
    {
        std::chrono::milliseconds delay;
        std::function<void()> reset;
    };

    void SetUp() override
    {
        CopyButton::setScheduler([this](QObject *, std::chrono::milliseconds delay, std::function<void()> reset) {
            m_scheduled.push_back({delay, std::move(reset)});
        });
    }
    void TearDown() override
    {
        // The recording scheduler holds a pointer to this fixture and must not outlive it. The
        // replacement passes the button as the timer's context, so Qt drops the callback if the
        // button is destroyed first.
        CopyButton::setScheduler([](QObject *context, std::chrono::milliseconds delay, std::function<void()> reset) {
            QTimer::singleShot(delay, context, std::move(reset));
        });
    }

    std::vector<Scheduled> m_scheduled;
};

TEST_F(CopyButtonTest, CopiesAndShowsTheCheckUntilItsOwnReset)
{
    KitTest::ForcedAppearance dark(KitTest::Scheme::Dark);
    CopyButton copy(QStringLiteral("https://example.invalid/webhook/abc"));
    EXPECT_EQ(copy.button()->toolTip(), QStringLiteral("複製"));
    EXPECT_EQ(copy.button()->symbol(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(copy.button()->width(), 16);
    QSignalSpy spy(&copy, &CopyButton::copiedChanged);

    QTest::mouseClick(copy.button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.invalid/webhook/abc"));
    EXPECT_TRUE(copy.isCopied());
    EXPECT_EQ(copy.button()->symbol(), QStringLiteral("checkmark"));
    ASSERT_EQ(m_scheduled.size(), 1u);
    EXPECT_EQ(m_scheduled.at(0).delay, std::chrono::milliseconds(1400));

    // A second press schedules its own reset; the first one ends the check.
    QTest::mouseClick(copy.button(), Qt::LeftButton);
    ASSERT_EQ(m_scheduled.size(), 2u);
    // The second press found the check already showing, so the state did not change and no further
    // signal was sent.
    EXPECT_EQ(spy.size(), 1);
    m_scheduled.at(0).reset();
    EXPECT_FALSE(copy.isCopied());
    EXPECT_EQ(copy.button()->symbol(), QStringLiteral("doc.on.doc"));
    // The late second reset finds the check already gone: the spy stays at two, one change on and
    // one off.
    m_scheduled.at(1).reset();
    EXPECT_FALSE(copy.isCopied());
    EXPECT_EQ(spy.size(), 2);
}

TEST_F(CopyButtonTest, AnEmptyTextLeavesAnEmptyStringAndStillChecks)
{
    // Fills the clipboard first, so that finding it empty later proves the empty text was written
    // and not skipped.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    // Braces are needed: with parentheses this line would declare a function named copy.
    CopyButton copy{QString()};
    copy.copy();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_TRUE(copy.isCopied());
}

TEST_F(CopyButtonTest, AResetAfterTheButtonWentDoesNothing)
{
    auto *copy = new CopyButton(QStringLiteral("x"));
    copy->copy();
    // The recorder ignores the context object, so the callback survives the deletion and has to
    // notice by itself that its button is gone.
    delete copy;
    ASSERT_EQ(m_scheduled.size(), 1u);
    m_scheduled.at(0).reset(); // must not touch the deleted button
    SUCCEED();
}
