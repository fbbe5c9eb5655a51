// The about and support views: the addresses, the version, the fallback icon,
// the support card's copy acknowledgement and the links they open.
#include "app/ui/AppIconView.h"
#include "app/ui/AppLinks.h"
#include "app/ui/CopyButton.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SupportBanner.h"
#include "app/ui/SupportCard.h"
#include "app/ui/SupportLink.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "KitTestSupport.h"

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace OstrelApp;

// Replaces two hooks shared by the whole process, the one that opens links and the one that
// schedules a copy button's reset, with recorders, then clicks the widgets and reads what was
// recorded. Clicks therefore open no browser and no test waits for a timer: a stored reset is run
// by hand at the point where the time would have passed. SetUp installs the recorders before a
// test body runs and TearDown replaces them afterwards. Painted surfaces are checked by sampling
// pixels from a rendered image, in both appearances where the tint matters.
class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLinks::setOpener([this](const QUrl &url) { m_opened.append(url); });
        CopyButton::setScheduler([this](QObject *, std::chrono::milliseconds delay, std::function<void()> reset) {
            m_delays.append(delay);
            m_resets.push_back(std::move(reset));
        });
    }
    void TearDown() override
    {
        // Both recorders capture this fixture, so they have to be replaced before it is destroyed;
        // otherwise a later link or copy would call through a dangling pointer.
        AppLinks::setOpener({});
        CopyButton::setScheduler([](QObject *context, std::chrono::milliseconds delay, std::function<void()> reset) {
            QTimer::singleShot(delay, context, std::move(reset));
        });
    }
    QList<QUrl> m_opened;
    QList<std::chrono::milliseconds> m_delays;
    // Runs in step with m_delays: entry i of both lists comes from the same scheduled reset.
    std::vector<std::function<void()>> m_resets;
};

TEST_F(AboutTest, AddressesAreSecureAndTheVersionIsTheBuilds)
{
    for (const QUrl &url : {AppLinks::youtube(), AppLinks::website(), AppLinks::lineOA()}) {
        EXPECT_TRUE(url.isValid()) << url.toString().toStdString();
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    }
    EXPECT_TRUE(AppLinks::lineOAId().startsWith(u'@'));
    EXPECT_TRUE(AppLinks::supportEmail().contains(u'@'));
    // The version is spelled out, so raising it in the build means changing this line too.
    EXPECT_EQ(AppLinks::version(), QStringLiteral("0.1.0"));
    // A default QUrl is invalid and must be dropped before it reaches the opener, which leaves the
    // recorder empty.
    AppLinks::open(QUrl());
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(AboutTest, SupportCardShowsTheVersionOpensTheLinksAndCopiesTheAddress)
{
    SupportCard card;
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("關於Vorsk"));
    EXPECT_EQ(card.subtitleLabel()->text(), QStringLiteral("版本 ") + AppLinks::version() + QStringLiteral("・Beta 測試版"));
    QTest::mouseClick(card.youtubeButton(), Qt::LeftButton);
    QTest::mouseClick(card.websiteButton(), Qt::LeftButton);
    QTest::mouseClick(card.addFriendButton(), Qt::LeftButton);
    // The comparison covers the order as well, which ties each of the three clicks to its own
    // address.
    EXPECT_EQ(m_opened, (QList<QUrl>{AppLinks::youtube(), AppLinks::website(), AppLinks::lineOA()}));
    EXPECT_EQ(card.youtubeButton()->style(), KitButton::Style::Prominent);
    EXPECT_EQ(card.youtubeButton()->tint(), namedColor(NamedColor::Red));

    EXPECT_EQ(card.copyButton()->text(), QStringLiteral("複製"));
    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), AppLinks::supportEmail());
    EXPECT_EQ(card.copyButton()->text(), QStringLiteral("已複製"));
    ASSERT_EQ(m_delays.size(), 1);
    // The card's button goes through the scheduler set on CopyButton, but with 1600 ms instead of
    // the 1400 ms of CopyButton itself.
    EXPECT_EQ(m_delays.at(0), std::chrono::milliseconds(1600));
    // Two quick clicks: back to "複製" at the first click's reset.
    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    // Two resets are stored by now. Running the first alone must clear the copied state, although
    // the second is still pending.
    m_resets.at(0)();
    EXPECT_EQ(card.copyButton()->text(), QStringLiteral("複製"));
    EXPECT_FALSE(card.isCopied());
}

TEST_F(AboutTest, SupportLinkDarkensOnHoverStaysOnOneLineAndOpensTheChannel)
{
    SupportLink link(QStringLiteral("喜歡Vorsk？支持開發者，這是一段特別長的說明文字"));
    EXPECT_EQ(link.toolTip(), QStringLiteral("開啟 ") + AppLinks::youtube().toString());
    // Half the natural width cannot hold the text, so it has to be elided; wrapping would show up
    // as a larger height hint.
    link.resize(link.sizeHint().width() / 2, link.sizeHint().height());
    EXPECT_EQ(link.height(), link.sizeHint().height());
    EXPECT_TRUE(link.shownText().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(link.isHovering());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers synchronously, so the hover state can be read on the next line without
    // running the event loop.
    QCoreApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.isHovering());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.isHovering());
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(m_opened, QList<QUrl>{AppLinks::youtube()});
}

TEST_F(AboutTest, BannerOpensTheChannelOnItsPinkSurface)
{
    for (const auto scheme : {KitTest::Scheme::Light, KitTest::Scheme::Dark}) {
        // Declared before the banner, so the banner is built, rendered and destroyed while the
        // forced appearance is still in place.
        KitTest::ForcedAppearance forced(scheme);
        SupportBanner banner;
        const QImage image = KitTest::render(banner, QSize(700, banner.layout()->totalHeightForWidth(700)));
        const QColor fill = image.pixelColor(image.width() / 2, 3);
        EXPECT_NEAR(fill.alphaF(), 0.07, 0.02);
        EXPECT_LT(std::abs(fill.hue() - namedColor(NamedColor::Pink).resolve().hue()), 10);
        QTest::mouseClick(banner.youtubeButton(), Qt::LeftButton);
    }
    // One click per appearance; m_opened is not cleared between the two rounds.
    EXPECT_EQ(m_opened.size(), 2);
}

TEST_F(AboutTest, WithoutAnIconTheBubbleOnGreenIsDrawn)
{
    // A precondition: with an application icon present, the fallback sampled below would not be
    // what is painted.
    ASSERT_FALSE(AppIconView::hasApplicationIcon());
    AppIconView icon(40);
    EXPECT_EQ(icon.size(), QSize(40, 40));
    const QImage image = KitTest::render(icon);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // the 10.8 px corner
    // Row 20 is half of 40 and well past the 10.8 px corner, so x = 2 already lies on the green.
    EXPECT_LT(std::abs(image.pixelColor(2, 20).hue() - Theme::line().resolve().hue()), 8);
    EXPECT_TRUE(KitTest::contains(image, Qt::white, QRect(12, 12, 16, 16), 10));
}
