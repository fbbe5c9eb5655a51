// The conversation views on a real account database without the network: the
// reply-mode bar's states, message bubbles and day separators, a long thread
// read a page at a time, customer pictures (opened on the desktop), files and a
// voice message played through the audio output.
#include "../../model/ModelFixture.h"
#include "../../ui/KitTestSupport.h"

#include "app/pages/Chat/ChatPage.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/pages/Chat/ChatThread.h"
#include "app/pages/Chat/InboundMediaViews.h"
#include "app/pages/Chat/MessageBubble.h"
#include "app/pages/Chat/ReplyModeBar.h"
#include "app/pages/Chat/ThreadMessageList.h"
#include "app/ui/Appearance.h"
#include "app/ui/ViewClock.h"
#include "app/ui/KitButton.h"
#include "core/line/InboundMedia.h"
#include "core/store/SqlConnection.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QTextLayout>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QAudioDevice>
#include <QImage>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::ChatPage;
using OstrelApp::ChatThread;
using OstrelApp::InboundImageView;
using OstrelApp::MessageBubble;
using OstrelApp::ReplyModeBar;
using OstrelApp::ThreadMessageList;
using TestSupport::waitUntil;

namespace {

// The one conversation partner of these cases: messages are stored under this id, reply windows
// are set for it, and openPage() selects it. It has the shape of a LINE user id, a U and 32 hex
// digits.
const QString customer = QStringLiteral("U66666666666666666666666666666666");

// Each case gets a started model with one account in its registry. Cases put messages and media
// files straight into that account's store and folder, then open a page or a single bubble on them
// and read the widgets back.
class ChatViewsTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the registry and global settings are written, and
        // only then is the model started, so that it comes up knowing the account. The runtime
        // lookup below fails otherwise.
        ModelFixture::SetUp();
        writeRegistry({acc});
        writeGlobal(quietGlobal());
        m = &start();
        rt = m->runtime(acc.id);
        // A fatal failure here makes GoogleTest skip the test body, so the cases use `rt` without
        // checking it again.
        ASSERT_NE(rt, nullptr);
        // Requests to open or reveal a file end up in `desktop` instead of starting a program. The
        // handler is set through a static function and captures this fixture, so it must not
        // outlive it.
        OstrelApp::DesktopActions::setHandler([this](OstrelApp::DesktopActions::Action action, const QString &path) {
            desktop.append({action, path});
        });
    }
    void TearDown() override
    {
        // Cleared before the base fixture goes down, because the handler holds a pointer to this
        // object and a later call through it would reach a destroyed fixture.
        OstrelApp::DesktopActions::setHandler({});
        ModelFixture::TearDown();
    }

    // Writes to the store directly, without telling the runtime. A page that is already open shows
    // the message only after `rt->reloadConversations()`. A failed write is reported as a test
    // failure and gives 0, and the case runs on.
    qint64 append(const QString &role, const QString &text, const QString &source = QString())
    {
        const auto id = rt->store()->appendMessage(customer, role, text, source);
        EXPECT_TRUE(id.hasValue());
        return id.valueOr(0);
    }

    // A stored file of the account's media folder.
    QString storeFile(const QString &name, const QByteArray &bytes)
    {
        // The name is handed back unchanged because a message's source carries the bare file name.
        // The full path is that name inside the account's inbound directory.
        EXPECT_TRUE(InboundMedia::saveRaw(bytes, rt->inboundDirectory(), name));
        return name;
    }

    // A picture of one flat colour: the cases depend only on its pixel size and on its being a
    // JPEG that decodes.
    static QByteArray jpeg(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 60));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return bytes;
    }

    // Messages a case wants on the first page must be in the store before this call. The customer
    // is selected before the page is built, since the thread is expected to exist as soon as the
    // page is shown.
    std::unique_ptr<ChatPage> openPage()
    {
        m->setSelectedChatUser(customer);
        auto page = std::make_unique<ChatPage>(*m);
        page->resize(1100, 760);
        page->show();
        EXPECT_NE(page->thread(), nullptr);
        // The thread's first page and the account's conversations are read off the GUI thread.
        EXPECT_TRUE(waitUntil([&] {
            // Both reads have to finish: the list's own page and the runtime's reads. The thread
            // is tested for null again because the expectation above does not stop the function.
            return page->thread() && !page->thread()->messageList()->isReading() && rt->readsInFlight() == 0;
        }));
        QCoreApplication::processEvents();
        return page;
    }

    // A member of the fixture, so GoogleTest makes it anew for each case, before SetUp() writes it
    // to the registry.
    const LineAccount acc = uniqueAccount(QStringLiteral("測試店"));
    // This and `rt` are set in SetUp() and never deleted here. They are usable from there until
    // TearDown().
    AppModel *m = nullptr;
    AccountRuntime *rt = nullptr;
    // Requests in the order they were made. Cases compare its size as well as its entries, so one
    // click that asks twice, or a click that should ask for nothing, is noticed.
    QList<std::pair<OstrelApp::DesktopActions::Action, QString>> desktop;
};

TEST_F(ChatViewsTest, TheReplyModeBarFollowsTheWindowAndTheQuota)
{
    // One bar goes through all the cases, so each refresh also has to replace whatever the
    // previous state left behind.
    ReplyModeBar bar(*rt, customer);
    // The same instant sets the end of the window and is passed to refresh(), so the counts do not
    // depend on how long the test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case
    {
        // No value means no window was set at all; 0.0 means one that ends at exactly `now`. Both
        // must read as Push.
        std::optional<double> windowSeconds;
        // Two levels of absence: without the outer value no quota is known, without the inner one
        // there is a quota but no limit. So 900 used with no limit is still Push, with no
        // remaining count in the text.
        std::optional<std::pair<std::optional<qint64>, qint64>> quota; // limit, used
        bool aiActive;
        ReplyModeBar::State state;
        // Whole seconds, rounded up: 0.3 s left shows 1 and 49.2 s shows 50, so an open window
        // never shows 0.
        int count;
        QString text;
        // Expected only where the AI is active and the state is Push; the Free and UsedUp cases
        // with an active AI have no hint.
        bool hint;
    };
    const QString push = QStringLiteral("這則會用 Push 送出，用掉 1 則訊息額度");
    const QString usedUp = QStringLiteral("本月訊息額度已用完，Push 送不出去。顧客再傳訊息時，50 秒內可以免費回覆。");
    // An open window outranks a spent quota: the last case has 500 of 500 used and 20 s left, and
    // is Free. With no window, 499 of 500 is Push with one message left, while 500 and 612 of 500
    // are UsedUp.
    const QList<Case> cases{
        {0.0, std::nullopt, false, ReplyModeBar::State::Push, 0, push, false},      // ends exactly now: closed
        {0.3, std::nullopt, false, ReplyModeBar::State::Free, 1, {}, false},
        {49.2, std::nullopt, true, ReplyModeBar::State::Free, 50, {}, false},       // no hint in the free state
        {75.0, std::nullopt, false, ReplyModeBar::State::Free, 75, {}, false},
        {std::nullopt, std::nullopt, true, ReplyModeBar::State::Push, 0, push, true},
        {std::nullopt, std::pair{std::optional<qint64>(), qint64(900)}, false, ReplyModeBar::State::Push, 0, push, false},
        {std::nullopt, std::pair{std::optional<qint64>(500), qint64(499)}, true, ReplyModeBar::State::Push, 0,
         push + QStringLiteral("（本月剩 1 則）"), true},
        {std::nullopt, std::pair{std::optional<qint64>(500), qint64(500)}, true, ReplyModeBar::State::UsedUp, 0, usedUp,
         false},
        {std::nullopt, std::pair{std::optional<qint64>(500), qint64(612)}, false, ReplyModeBar::State::UsedUp, 0, usedUp,
         false},
        {20.0, std::pair{std::optional<qint64>(500), qint64(500)}, false, ReplyModeBar::State::Free, 20, {}, false},
    };
    for (const Case &c : cases) {
        // Milliseconds keep the fraction that the rounding cases need: 0.3 s becomes 300 ms, where
        // whole seconds would make it 0 and close the window.
        rt->setReplyWindow(customer, c.windowSeconds ? std::optional(now.addMSecs(qint64(*c.windowSeconds * 1000)))
                                                     : std::nullopt);
        if (c.quota) {
            LineQuota quota;
            quota.limit = c.quota->first;
            quota.used = c.quota->second;
            rt->setQuota(quota);
        } else {
            // The runtime is shared by all rounds of the loop, so a case without a quota has to
            // remove the one set before it.
            rt->setQuota(std::nullopt);
        }
        bar.refresh(now, c.aiActive);
        SCOPED_TRACE(c.windowSeconds.value_or(-1));
        EXPECT_EQ(bar.state(), c.state);
        EXPECT_EQ(bar.remainingSeconds(), c.count);
        if (c.state == ReplyModeBar::State::Free) {
            EXPECT_EQ(bar.text(), QStringLiteral("免費回覆 %1 秒 這則會用 Reply 送出，不會用掉訊息額度").arg(c.count));
            // Progress is in thousandths of 50 seconds, taken from the unrounded time and capped:
            // 49.2 s gives 984, 20 s gives 400, and 75 s would give 1500 but stays at 1000.
            EXPECT_EQ(bar.progress(), std::min(1000, int(std::lround(*c.windowSeconds / 50 * 1000))));
        } else {
            EXPECT_EQ(bar.text(), c.text);
        }
        EXPECT_EQ(!bar.hint().isEmpty(), c.hint);
    }
}

TEST_F(ChatViewsTest, WithTheViewClockFixedTheThreadCountsTheWindowFromThatMoment)
{
    // Screenshot mode's one moment, ten minutes back: a window that ended in
    // the real past is still open by it, with its 38 seconds to go.
    append(QStringLiteral("user"), QStringLiteral("你好"));
    rt->reloadConversations();
    const QDateTime moment = QDateTime::currentDateTimeUtc().addSecs(-600);
    OstrelApp::ViewClock::fix(moment);
    // The system's time again for the cases after this one, whatever happens here.
    const std::shared_ptr<void> unfix(nullptr, [](void *) { OstrelApp::ViewClock::fix(std::nullopt); });
    // By the system's clock this window ended about 562 seconds ago (600 - 38), so a thread that
    // read the real time would show Push and the checks below would fail.
    rt->setReplyWindow(customer, moment.addSecs(38));
    auto page = openPage();
    ReplyModeBar *bar = page->thread()->replyModeBar();
    EXPECT_EQ(bar->state(), ReplyModeBar::State::Free);
    EXPECT_EQ(bar->remainingSeconds(), 38);
    // Released by hand so that the return to system time can be checked. The guard does the same
    // once more at the end of the scope.
    OstrelApp::ViewClock::fix(std::nullopt);
    EXPECT_FALSE(OstrelApp::ViewClock::isFixed());
    // The two clocks are read one after the other, so a second of difference is allowed.
    EXPECT_LE(std::abs(OstrelApp::ViewClock::nowUtc().secsTo(QDateTime::currentDateTimeUtc())), 1);
}

TEST_F(ChatViewsTest, BubblesTellTheSpeakersApartAndCustomerMediaReplacesTheText)
{
    struct Case
    {
        QString role;
        QString source;
        QString label;
        // Whether the bubble shows a media view. It has either that or a text label, never both.
        bool attachment;
    };
    // The source decides the label's suffix for replies, and an unknown role or source is still
    // shown, as AI with the raw source. For the customer, a bare "image" is enough to count as an
    // attachment, while a media source that cannot be parsed falls back to the message text.
    const QList<Case> cases{
        {QStringLiteral("staff"), QStringLiteral("manualReply"), QStringLiteral("店家・免費回覆"), false},
        {QStringLiteral("staff"), QStringLiteral("manual"), QStringLiteral("店家・Push"), false},
        {QStringLiteral("staff"), QString(), QStringLiteral("店家"), false},
        {QStringLiteral("assistant"), QString(), QStringLiteral("AI・"), false},
        {QStringLiteral("assistant"), QStringLiteral("faq:12"), QStringLiteral("AI・FAQ"), false},
        {QStringLiteral("assistant"), QStringLiteral("handoff"), QStringLiteral("AI・轉人工"), false},
        {QStringLiteral("future-role"), QStringLiteral("somethingNew"), QStringLiteral("AI・somethingNew"), false},
        // An attachment encoding on a reply is still its text.
        {QStringLiteral("assistant"), QStringLiteral("image:a.jpg"), QStringLiteral("AI・image:a.jpg"), false},
        {QStringLiteral("user"), QStringLiteral("image"), QString(), true},
        {QStringLiteral("user"), QStringLiteral("media:{not json"), QString(), false},
        {QStringLiteral("user"), QString(), QString(), false},
    };
    for (const Case &c : cases) {
        ConversationMessage message{1, customer, c.role, QStringLiteral("內容"), c.source, QDateTime::currentDateTimeUtc()};
        MessageBubble bubble(*m, message, QStringLiteral("王小明"));
        SCOPED_TRACE(QString(c.role + u' ' + c.source).toStdString());
        // The customer's label is empty: speakerLabel() sees only the message, and the display
        // name is given to the bubble separately.
        EXPECT_EQ(MessageBubble::speakerLabel(message), c.label);
        EXPECT_EQ(bubble.attachmentView() != nullptr, c.attachment);
        EXPECT_EQ(bubble.textLabel() != nullptr, !c.attachment);
        if (bubble.textLabel()) {
            EXPECT_EQ(bubble.textLabel()->text(), QStringLiteral("內容"));
        }
    }
}

// A bubble laid out as the thread's delegate lays out its row, `rowWidth` wide.
void layOutRow(MessageBubble &bubble, int rowWidth)
{
    // The height depends on the width through wrapping, so it is asked for at this row width and
    // both are set together.
    bubble.resize(rowWidth, bubble.heightForRowWidth(rowWidth));
    bubble.show();
    // Runs the layout at once, so that callers can read child geometry without going through the
    // event loop.
    bubble.layout()->activate();
}

TEST_F(ChatViewsTest, ALongRunWithoutSpacesWrapsInsideItsBubbleAndCopiesAsSent)
{
    // An address whose token has no place to break a line at all (no space,
    // hyphen or slash): only a wrap inside the run can show it.
    QString url = QStringLiteral("https://shop.example.invalid/t?k=");
    // The 16-character piece overshoots the target, and the cut below brings the address to
    // exactly 300 characters.
    while (url.size() < 300)
        url += QStringLiteral("A1b2C3d4E5f6G7h8");
    url.truncate(300);
    const int rowWidth = 320;
    for (const QString &role : {QStringLiteral("user"), QStringLiteral("staff"), QStringLiteral("assistant")}) {
        SCOPED_TRACE(role.toStdString());
        const ConversationMessage message{1, customer, role, url, QString(), QDateTime::currentDateTimeUtc()};
        MessageBubble bubble(*m, message, QStringLiteral("王小明"));
        layOutRow(bubble, rowWidth);
        auto *text = bubble.textLabel();
        ASSERT_NE(text, nullptr);
        QWidget *box = text->parentWidget();
        // Mapped into the bubble's coordinates, because the box's own position is relative to its
        // parent, which need not be the bubble itself.
        const QRect boxRect(box->mapTo(&bubble, QPoint(0, 0)), box->size());

        // Inside the row, clear of the room kept on the far side.
        EXPECT_LE(boxRect.width(), rowWidth - MessageBubble::farSideRoom);
        EXPECT_GE(boxRect.left(), 0);
        // QRect's right() and bottom() name the last pixel inside, hence the -1 on the bubble's
        // width and height.
        EXPECT_LE(boxRect.right(), bubble.width() - 1);
        EXPECT_LE(boxRect.bottom(), bubble.height() - 1);
        // The box is 24 pixels wider than its text, its left and right padding together.
        EXPECT_EQ(text->width(), boxRect.width() - 24);

        // Wrapped anywhere at the text's width, the address takes several
        // lines, and the text is tall enough for all of them.
        QTextLayout layout(url, text->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal bottom = 0;
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line has no usable height until its width is set, so the width comes first and the
            // height is added afterwards.
            line.setLineWidth(text->width());
            line.setPosition(QPointF(0, bottom));
            EXPECT_LE(line.naturalTextWidth(), text->width());
            bottom += line.height();
            ++lines;
        }
        layout.endLayout();
        // Proves that the address really did wrap; on a single line the height check below would
        // say nothing about clipping.
        EXPECT_GE(lines, 4);
        EXPECT_GE(text->height(), int(bottom));

        // Selected whole and copied: the address exactly, nothing put in.
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(text->selectedText(), url);
        // The previous round copied the same address, so without clearing, a copy that did nothing
        // would still pass.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
    }
}

TEST_F(ChatViewsTest, TextThatBreaksBetweenWordsKeepsItsBubbleSize)
{
    struct Case
    {
        QString text;
        // Whether the text needs more than one line at this row width. It guards the samples
        // themselves, so that both the short and the wrapping path stay covered.
        bool wraps;
    };
    const QList<Case> cases{
        {QStringLiteral("好的"), false},
        {QStringLiteral("Hello, could you tell me when my order will be shipped? I paid yesterday evening."), true},
        {QStringLiteral("您好，請問我昨天下單的商品什麼時候會出貨呢？我想在週末之前收到，謝謝您的幫忙。"), true},
        {QStringLiteral("第一行\n\nSecond paragraph with several words to wrap across lines here."), true},
    };
    const int rowWidth = 360;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ConversationMessage message{1, customer, QStringLiteral("user"), c.text, QString(),
                                          QDateTime::currentDateTimeUtc()};
        MessageBubble bubble(*m, message, QStringLiteral("王小明"));
        layOutRow(bubble, rowWidth);
        auto *text = bubble.textLabel();
        ASSERT_NE(text, nullptr);
        QWidget *box = text->parentWidget();
        QWidget *time = bubble.findChild<QWidget *>(QStringLiteral("bubbleTime"));
        ASSERT_NE(time, nullptr);

        // The size a word-wrapping label of the same font took: as wide as the
        // longest line up to the room the row leaves (beside the avatar and
        // the time), as tall as its lines at that width.
        QLabel before(c.text);
        before.setTextFormat(Qt::PlainText);
        before.setFont(text->font());
        before.setWordWrap(true);
        // A selectable QLabel measures its text through a text control rather than the plain path,
        // so the reference needs these flags to be measured in the same way.
        before.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        const QFontMetrics metrics(text->font());
        int longest = 0;
        // Only explicit line breaks count here, not wrapping. The last sample splits into three
        // pieces, the middle one empty with width 0.
        for (const QString &line : c.text.split(u'\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        // What remains of the 360 pixels after the far-side room, 36 for the avatar's side, and
        // the time label with 6 more, but never below 80.
        const int room = std::max(80, rowWidth - MessageBubble::farSideRoom - 28 - 8 - time->sizeHint().width() - 6);
        // Short text takes its longest line plus 2 spare pixels; long text is held to the room
        // less the 24 of padding. The box then adds those 24 again across and 16 down.
        const int width = std::min(room - 24, longest + 2);
        EXPECT_EQ(box->width(), width + 24);
        EXPECT_EQ(box->height(), before.heightForWidth(width) + 16);
        EXPECT_EQ(text->height(), before.heightForWidth(width));
        // The limit is one and a half line heights, which lies between one line and two, so small
        // differences in leading do not matter.
        EXPECT_EQ(before.heightForWidth(width) > 3 * metrics.height() / 2, c.wraps);
    }
}

// The contrast ratio of two opaque colours by their relative luminance (as the
// web's accessibility guidelines define it): 1 for equal lightness, 21 for
// black on white.
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Undoes the sRGB transfer curve, as luminance has to be summed over linear light: a
        // straight segment near black, a power curve above it.
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and the 0.05 also keeps black from dividing by zero.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(ChatViewsTest, ASelectionStandsOutOnEveryBubbleInBothAppearances)
{
    // The highlight against the bubble's fill (either end of its gradient),
    // and the selected text against the highlight. Blue on the staff's blue
    // bubble is about 1:1, blue on the assistant's green under 2.5:1.
    constexpr double highlightOnFill = 2.5;
    constexpr double textOnHighlight = 3.0;
    using Scheme = OstrelApp::Appearance::Scheme;
    struct Case
    {
        QString role;
        Scheme scheme;
    };
    const QList<Case> cases{
        {QStringLiteral("user"), Scheme::Light},      {QStringLiteral("user"), Scheme::Dark},
        {QStringLiteral("staff"), Scheme::Light},     {QStringLiteral("staff"), Scheme::Dark},
        {QStringLiteral("assistant"), Scheme::Light}, {QStringLiteral("assistant"), Scheme::Dark},
    };
    // The kit's palette on the application, as the running program has it,
    // and the test environment's again afterwards.
    struct PaletteBack
    {
        // Read when the object is made, before the loop changes anything. The destructor puts it
        // back even when an ASSERT leaves the test early.
        QPalette palette = QApplication::palette();
        ~PaletteBack() { QApplication::setPalette(palette); }
    } paletteBack;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role.toStdString() + (c.scheme == Scheme::Dark ? " dark" : " light"));
        // Made in the other appearance, then switched as the desktop switches
        // it (the application's palette first, then the views are told), so
        // the colours must follow at run time.
        const Scheme other = c.scheme == Scheme::Dark ? Scheme::Light : Scheme::Dark;
        QApplication::setPalette(OstrelApp::Appearance::palette(other));
        KitTest::ForcedAppearance forced(other);
        const ConversationMessage message{1, customer, c.role, QStringLiteral("請問 order 12345 何時出貨？謝謝您"),
                                          QString(), QDateTime::currentDateTimeUtc()};
        MessageBubble bubble(*m, message, QStringLiteral("王小明"));
        layOutRow(bubble, 420);
        QApplication::setPalette(OstrelApp::Appearance::palette(c.scheme));
        OstrelApp::Appearance::shared().force(c.scheme);
        // Lets the change events posted by the switch arrive before any colour is read.
        QCoreApplication::processEvents();

        auto *text = bubble.textLabel();
        ASSERT_NE(text, nullptr);
        // The colours of a bubble made in this appearance.
        MessageBubble fresh(*m, message, QStringLiteral("王小明"));
        ASSERT_NE(fresh.textLabel(), nullptr);
        for (const auto role : {QPalette::Text, QPalette::Highlight, QPalette::HighlightedText}) {
            EXPECT_EQ(KitTest::describe(text->palette().color(role)),
                      KitTest::describe(fresh.textLabel()->palette().color(role)))
                << "role " << int(role);
        }
        QWidget *box = text->parentWidget();
        // The fill in the bubble's padding, above and below the text.
        const QImage painted = box->grab().toImage();
        // Taken in the middle across, away from the corners, and within the first and last few
        // rows, where there is padding and no text.
        const QColor fills[] = {painted.pixelColor(box->width() / 2, 2),
                                painted.pixelColor(box->width() / 2, box->height() - 3)};
        const QColor highlight = text->palette().color(QPalette::Highlight);
        for (const QColor &fill : fills) {
            // contrast() ignores alpha, so a fill that is not opaque would give a meaningless
            // ratio.
            ASSERT_EQ(fill.alpha(), 255) << KitTest::describe(fill);
            // Colours are judged as they appear once laid over what is beneath them: the highlight
            // over the fill, then the selected text over that result.
            const QColor drawn = KitTest::over(highlight, fill);
            EXPECT_GE(contrast(drawn, fill), highlightOnFill)
                << KitTest::describe(highlight) << " on " << KitTest::describe(fill);
            const QColor selected = KitTest::over(text->palette().color(QPalette::HighlightedText), drawn);
            EXPECT_GE(contrast(selected, drawn), textOnHighlight)
                << KitTest::describe(selected) << " on " << KitTest::describe(drawn);
        }

        // Selected whole, the text is drawn on that highlight.
        text->setFocus();
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        ASSERT_FALSE(text->selectedText().isEmpty());
        const QImage selection = box->grab().toImage();
        // The text's geometry is relative to the box, the same coordinates as the grabbed image,
        // so the search stays within the text area.
        EXPECT_TRUE(KitTest::contains(selection, KitTest::over(highlight, fills[1]), text->geometry()))
            << KitTest::describe(highlight);
    }
}

TEST_F(ChatViewsTest, ALongThreadOpensOnItsNewestPageAndReadsOlderPagesAsItScrollsBack)
{
    // Ten thousand messages, 150 s apart, the newest an hour ago (in the first
    // two hours of a day, halfway back to midnight, so that it is still
    // today's): in one write, beside the store, as a history that grew over weeks.
    {
        // A second connection to the same database file. The block closes it before the page
        // starts reading.
        auto db = SqlConnection::open(rt->dataDirectory() + QStringLiteral("/ostrel.sqlite"));
        ASSERT_TRUE(db.hasValue());
        SqlConnection &connection = **db;
        // One transaction for all the rows; outside it SQLite would commit each of the ten
        // thousand inserts on its own.
        connection.execute(QStringLiteral("BEGIN"));
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 sinceMidnight = now.time().msecsSinceStartOfDay() / 1000;
        // At 10:00 the newest message is an hour old; at 01:00 it is 1800 seconds old, so 00:30
        // and still today. The last separator is checked against that further down.
        const QDateTime newest = now.toUTC().addSecs(-std::min<qint64>(3600, sinceMidnight / 2));
        for (int i = 0; i < 10000; ++i) {
            // Rows go in oldest first, so insertion order and time agree. The last (i = 9999) is
            // at `newest`, and the first is 9999 * 150 s earlier, about 17 days, so the history
            // crosses many midnights.
            connection
                .prepare(QStringLiteral(
                    "INSERT INTO conversation_message(userId, role, text, source, createdAt) VALUES (?, ?, ?, ?, ?)"))
                .bindAll(customer, i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                         QStringLiteral("第 %1 則").arg(i + 1), QString(), newest.addSecs(-qint64(9999 - i) * 150))
                .run();
        }
        connection.execute(QStringLiteral("COMMIT"));
    }
    rt->reloadConversations();
    auto page = openPage();
    ThreadMessageList &list = *page->thread()->messageList();
    ASSERT_EQ(list.messages().size(), ThreadMessageList::pageSize);
    EXPECT_EQ(list.messages().last().text, QStringLiteral("第 10000 則"));
    EXPECT_EQ(list.findChildren<MessageBubble *>().size(), ThreadMessageList::pageSize);
    EXPECT_FALSE(list.reachedStart());
    // The list opens at its newest message.
    EXPECT_TRUE(waitUntil([&] {
        QScrollBar *bar = list.verticalScrollBar();
        // Before the layout has run, both numbers are 0 and equal, so the maximum must be above 0
        // for the comparison to mean anything.
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    }));

    // Scrolling to the top reads the page before, and the view stays where it was.
    const QString firstShown = list.messages().first().text;
    list.verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return list.messages().size() == 2 * ThreadMessageList::pageSize; }));
    // Older messages go in front, so the one that was first now sits exactly one page further on.
    EXPECT_EQ(list.messages().at(ThreadMessageList::pageSize).text, firstShown);
    // The rows added above push the scroll value up from 0; had it stayed at the top, the reader
    // would have been thrown back to the oldest message loaded.
    EXPECT_TRUE(waitUntil([&] { return list.verticalScrollBar()->value() > ThreadMessageList::pageInMargin; }));
    EXPECT_EQ(list.findChildren<MessageBubble *>().size(), 2 * ThreadMessageList::pageSize);
    // One separator per day, not one per page.
    const QStringList days = list.separatorLabels();
    // A set drops duplicates, so equal sizes mean no day's label appears twice, not even where the
    // two pages meet.
    EXPECT_EQ(QSet<QString>(days.cbegin(), days.cend()).size(), days.size());
    EXPECT_EQ(days.last(), QStringLiteral("今天"));

    // A new message joins at the end without reading the history again.
    append(QStringLiteral("user"), QStringLiteral("新的一則"));
    // append() wrote past the runtime, and this is what makes the open list notice the message.
    rt->reloadConversations();
    ASSERT_TRUE(waitUntil([&] { return list.messages().last().text == QStringLiteral("新的一則"); }));
    // Both pages are still loaded, plus one: the list grew at its end and was not cut back to the
    // newest page.
    EXPECT_EQ(list.messages().size(), 2 * ThreadMessageList::pageSize + 1);
}

TEST_F(ChatViewsTest, TheNewestMessageStaysInViewWhileARowAboveItGrowsButNotOnceScrolledBack)
{
    // Enough messages to overflow the view, which the wait for a scroll range above 0 relies on.
    for (int i = 0; i < 30; ++i)
        append(i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QStringLiteral("第 %1 則").arg(i + 1));
    rt->reloadConversations();
    auto page = openPage();
    ThreadMessageList &list = *page->thread()->messageList();
    QScrollBar *bar = list.verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    // A row grows as a picture in it is decoded: the list follows its end.
    auto *first = list.findChildren<MessageBubble *>().first();
    first->setMinimumHeight(first->height() + 300);
    // Still the old maximum: the new minimum height takes effect when the layout next runs from
    // the event loop, inside the wait below.
    const int before = bar->maximum();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > before; }));
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled back by the user, the list stays where it was put.
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    first->setMinimumHeight(first->height() + 300);
    const int grown = bar->maximum();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > grown; }));
    EXPECT_EQ(bar->value(), kept);
}

TEST_F(ChatViewsTest, DaySeparatorsReadTodayYesterdayOrTheFullDate)
{
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(OstrelApp::ChatDates::separatorLabel(now, now), QStringLiteral("今天"));
    EXPECT_EQ(OstrelApp::ChatDates::separatorLabel(now.addDays(-1), now), QStringLiteral("昨天"));
    // 2 March 2026 is a Monday; the weekday is accepted in Chinese or English, as it depends on
    // the locale in use.
    const QString older = OstrelApp::ChatDates::separatorLabel(QDateTime(QDate(2026, 3, 2), QTime(9, 0)), now);
    EXPECT_TRUE(older.contains(QStringLiteral("2026"))) << older.toStdString();
    EXPECT_TRUE(older.contains(QStringLiteral("週一")) || older.contains(QStringLiteral("Mon"))) << older.toStdString();
    EXPECT_EQ(OstrelApp::ChatDates::relativeDay(now.addDays(-1), now), QStringLiteral("昨天"));
    // Three days back is past the words for today and yesterday, both of which contain this
    // character, and must not be written as a count of days either.
    EXPECT_FALSE(OstrelApp::ChatDates::relativeDay(now.addDays(-3), now).contains(QStringLiteral("天")));
    // In CLDR time patterns B stands for the part of the day, as in the Traditional Chinese Bh:mm.
    // It must not turn up as a letter in the finished text.
    EXPECT_FALSE(OstrelApp::ChatDates::shortTime(now).contains(u'B'));
}

TEST_F(ChatViewsTest, ACustomerPictureShowsAsAThumbnailAndOpensOnTheDesktop)
{
    // Pictures are scaled to fit 260 by 320 with their proportions kept: 1000x500 by 0.26,
    // 400x1000 by 0.32. Smaller ones are not enlarged, and a size with a zero side gets the fixed
    // 200x150.
    EXPECT_EQ(InboundImageView::thumbnailSize(QSize(1000, 500)), QSize(260, 130));
    EXPECT_EQ(InboundImageView::thumbnailSize(QSize(400, 1000)), QSize(128, 320));
    EXPECT_EQ(InboundImageView::thumbnailSize(QSize(120, 90)), QSize(120, 90));
    EXPECT_EQ(InboundImageView::thumbnailSize(QSize(0, 90)), QSize(200, 150));

    const QString file = storeFile(InboundMedia::fileName(QStringLiteral("m1"), QStringLiteral("jpg")), jpeg({400, 1000}));
    // Three fates of a picture: a stored file, a message that names no file, and one whose named
    // file is not in the folder.
    append(QStringLiteral("user"), InboundMedia::imageText, InboundMedia::sourcePrefix + file);
    append(QStringLiteral("user"), InboundMedia::imageText, QStringLiteral("image"));
    append(QStringLiteral("user"), InboundMedia::imageText, InboundMedia::sourcePrefix + QStringLiteral("gone.jpg"));
    auto page = openPage();
    auto images = page->findChildren<InboundImageView *>();
    ASSERT_EQ(images.size(), 3);
    InboundImageView &picture = *images[0];
    // The file is read after the page has opened, so the state has to be waited for. The message
    // without a file is checked at once, since its source alone settles the matter.
    ASSERT_TRUE(waitUntil([&] { return picture.state() == InboundImageView::State::Thumbnail; }));
    EXPECT_EQ(picture.size(), QSize(128, 320));
    EXPECT_EQ(picture.toolTip(), QStringLiteral("點一下打開原圖"));
    EXPECT_EQ(images[1]->state(), InboundImageView::State::NotDownloaded);
    ASSERT_TRUE(waitUntil([&] { return images[2]->state() == InboundImageView::State::Cleared; }));
    EXPECT_EQ(images[2]->findChild<OstrelApp::MediaChip *>()->title(), QStringLiteral("圖片（已清除）"));
    EXPECT_EQ(images[1]->findChild<OstrelApp::MediaChip *>()->title(), QStringLiteral("圖片（沒有下載成功）"));

    QTest::mouseClick(&picture, Qt::LeftButton);
    ASSERT_EQ(desktop.size(), 1);
    EXPECT_EQ(desktop.first().first, OstrelApp::DesktopActions::Action::Open);
    // The desktop gets the full path, although the message carries only the name.
    EXPECT_EQ(desktop.first().second, QDir(rt->inboundDirectory()).filePath(file));
    // The chips open nothing.
    QTest::mouseClick(images[1], Qt::LeftButton);
    EXPECT_EQ(desktop.size(), 1);
}

TEST_F(ChatViewsTest, AFileOpensOrShowsInTheFileManagerAndMissingMediaSayWhy)
{
    InboundMedia::Attachment file;
    file.kind = InboundMedia::Kind::File;
    file.file = storeFile(InboundMedia::fileName(QStringLiteral("f1"), QStringLiteral("pdf")), QByteArrayLiteral("%PDF"));
    file.name = QStringLiteral("報價單.pdf");
    file.size = 248000;
    // The copy keeps the size of 248000 but loses its file and name. Its row must then show the
    // note in place of the size, and a general word for the name.
    InboundMedia::Attachment notStored = file;
    notStored.file.clear();
    notStored.name.clear();
    notStored.note = QStringLiteral("檔案太大，沒有下載");
    InboundMedia::Attachment video;
    video.kind = InboundMedia::Kind::Video;
    // 59.5 seconds is rounded, not cut, and the rounding carries into the minutes: 1:00, neither
    // 0:59 nor 0:60.
    video.durationMs = 59500;
    InboundMedia::Attachment voice;
    voice.kind = InboundMedia::Kind::Audio;
    // Each attachment is turned into a message's text and source and parsed again by the bubble,
    // so the round trip is tested too.
    for (const auto &attachment : {file, notStored, video, voice})
        append(QStringLiteral("user"), attachment.text(), attachment.source());
    auto page = openPage();
    auto rows = page->findChildren<QWidget *>(QStringLiteral("fileRow"));
    // Only the two file attachments make rows; the video and the voice message are shown as chips.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("fileName"))->text(), QStringLiteral("報價單.pdf"));
    EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("fileDetail"))->text(),
              QLocale().formattedDataSize(248000, 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(rows[1]->findChild<QLabel *>(QStringLiteral("fileName"))->text(), QStringLiteral("檔案"));
    EXPECT_EQ(rows[1]->findChild<QLabel *>(QStringLiteral("fileDetail"))->text(), QStringLiteral("檔案太大，沒有下載"));
    // With no stored file there is nothing to open, so the button is absent rather than disabled.
    EXPECT_EQ(rows[1]->findChild<OstrelApp::KitButton *>(QStringLiteral("openFile")), nullptr);

    QTest::mouseClick(rows[0]->findChild<OstrelApp::KitButton *>(QStringLiteral("openFile")), Qt::LeftButton);
    QTest::mouseClick(rows[0]->findChild<OstrelApp::KitButton *>(QStringLiteral("revealFile")), Qt::LeftButton);
    const QString path = QDir(rt->inboundDirectory()).filePath(file.file);
    ASSERT_EQ(desktop.size(), 2);
    EXPECT_EQ(desktop[0], std::pair(OstrelApp::DesktopActions::Action::Open, path));
    EXPECT_EQ(desktop[1], std::pair(OstrelApp::DesktopActions::Action::Reveal, path));

    // The checks in the loop run only for a matching chip. Without this flag, a page with no video
    // chip would pass.
    bool sawVideo = false;
    for (auto *chip : page->findChildren<OstrelApp::MediaChip *>()) {
        if (chip->title().startsWith(QStringLiteral("影片"))) {
            sawVideo = true;
            EXPECT_EQ(chip->title(), QStringLiteral("影片 1:00"));
            EXPECT_EQ(chip->detail(), QStringLiteral("下載中…"));
        }
    }
    EXPECT_TRUE(sawVideo);
    auto voices = page->findChildren<OstrelApp::AudioChip *>();
    ASSERT_EQ(voices.size(), 1);
    EXPECT_EQ(voices.first()->label(), QStringLiteral("語音（下載中…）"));
    EXPECT_FALSE(voices.first()->playButton()->isEnabled());
}

// Two seconds of a 440 Hz tone as 16-bit mono PCM in a WAV container.
QByteArray toneWav()
{
    const int rate = 16000;
    const int samples = rate * 2;
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    // WAV fields and samples are little-endian, while QDataStream writes big-endian unless told
    // otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream w(&wav, QIODevice::WriteOnly);
    w.setByteOrder(QDataStream::LittleEndian);
    // Tags go out as raw bytes; the stream operator for C strings would put a length in front of
    // them.
    w.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, and 64000
    // bytes of samples make 64036.
    w << quint32(36 + pcm.size());
    w.writeRawData("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, type 1 for PCM, one channel, 16000 samples and 32000 bytes
    // a second, 2 bytes per sample frame, 16 bits per sample.
    w << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    w.writeRawData("data", 4);
    w << quint32(pcm.size());
    w.writeRawData(pcm.constData(), int(pcm.size()));
    return wav;
}

TEST_F(ChatViewsTest, AVoiceMessagePlaysItsFirstSecondAndStopsWhenPressedAgain)
{
    InboundMedia::Attachment voice;
    voice.kind = InboundMedia::Kind::Audio;
    voice.file = storeFile(InboundMedia::fileName(QStringLiteral("v1"), QStringLiteral("wav")), toneWav());
    // The label's 0:02 comes from this value, which matches the length of the tone.
    voice.durationMs = 2000;
    append(QStringLiteral("user"), voice.text(), voice.source());
    auto page = openPage();
    auto chips = page->findChildren<OstrelApp::AudioChip *>();
    ASSERT_EQ(chips.size(), 1);
    OstrelApp::AudioChip &chip = *chips.first();
    EXPECT_EQ(chip.label(), QStringLiteral("語音 0:02"));
    EXPECT_TRUE(chip.playButton()->isEnabled());
    // The label and the enabled button need no sound device, so they are checked before the case
    // gives up on a machine without one.
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no audio output device here: the voice message cannot be played";

    QTest::mouseClick(chip.playButton(), Qt::LeftButton);
    ASSERT_TRUE(chip.playback().isPlaying());
    EXPECT_EQ(chip.playButton()->symbol(), QStringLiteral("pause.circle.fill"));
    QMediaPlayer *player = chip.playback().player();
    ASSERT_NE(player, nullptr);
    // One second into a two-second clip, so the second press normally meets a clip that is still
    // playing. The long limit allows for a slow start of the audio output.
    ASSERT_TRUE(waitUntil([&] { return player->position() >= 1000; }, 20000))
        << "position " << player->position() << ", error " << player->errorString().toStdString();
    // A voice message plays inside the application and is not handed to the desktop.
    EXPECT_TRUE(desktop.isEmpty());
    QTest::mouseClick(chip.playButton(), Qt::LeftButton);
    EXPECT_FALSE(chip.playback().isPlaying());
    EXPECT_EQ(chip.playButton()->symbol(), QStringLiteral("play.circle.fill"));
}

} // namespace
