// The image-space section against a stand-in image service: the enable card
// until the account is paired (showing it asks nothing), enabling with its
// spinner, uploads one after another with each file's failure named and the
// size the picture went with, and a deletion that names the cards using it.
#include "ImageSpaceFixture.h"
#include "app/model/Settled.h"

#include "app/pages/RichMenu/MediaSpaceSection.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/KitButton.h"
#include "app/ui/TextLabel.h"

#include <QImage>

using namespace Ostrel;
using namespace OstrelApp;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

class MediaSpaceSectionTest : public TestSupport::ImageSpaceFixture
{
protected:
    // The static panel hook would otherwise carry over into the next test. The section is
    // destroyed before the fixture whose model it was built on.
    void TearDown() override
    {
        MediaSpaceSection::setOpenPanel({});
        m_section.reset();
        ModelFixture::TearDown();
    }

    // The widget is shown before the account is set, so the visibility checks are meaningful; Qt
    // counts children of a hidden parent as not visible.
    MediaSpaceSection &show()
    {
        m_section = std::make_unique<MediaSpaceSection>(model());
        m_section->resize(900, 700);
        m_section->show();
        m_section->setAccount(m_account.id);
        return *m_section;
    }

    // Writes a real JPEG of 40 by 30 under the fixture's path and returns where it is, so the
    // section has an actual file to read. The dimensions match those in the prepared upload
    // answers.
    QString picture(const QString &name) const
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        const QString file = path(name);
        image.save(file, "JPEG");
        return file;
    }

    std::unique_ptr<MediaSpaceSection> m_section;
};

} // namespace

TEST_F(MediaSpaceSectionTest, EnablingTurnsTheEnableCardIntoUsageAndPictures)
{
    MediaSpaceSection &section = show();
    // Gives pending events a chance to run, so a request sent merely by showing the section would
    // be counted below.
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return section.enableCard()->isVisible(); }));
    EXPECT_FALSE(section.usageCard()->isVisible());
    EXPECT_FALSE(section.assetsCard()->isVisible());
    EXPECT_EQ(media.requestCount(), 0);

    // Held back so that the state between the click and the reply can be seen. The answer queued
    // after it serves the usage read that follows pairing.
    media.onNext("POST", mediaPath,
                 StandInAnswer::json(200, object(R"({"ok":true,"storeId":"st_1","credential":"sec","quotaBytes":209715200})"))
                     .heldBack());
    answer(R"({"ok":true,"usedBytes":0,"quotaBytes":209715200,"count":0})");
    section.enableButton()->click();
    // One held answer means that the request has arrived and is waiting; until it is released the
    // button stays hidden.
    ASSERT_TRUE(waitUntil([&] { return media.heldCount() == 1; }));
    EXPECT_FALSE(section.enableButton()->isVisible());
    media.releaseHeld();
    // Being paired and having the usage card on screen are separate conditions, so both are
    // awaited.
    ASSERT_TRUE(waitUntil([&] { return section.isPaired() && section.usageCard()->isVisible(); }, 10000));
    EXPECT_FALSE(section.enableCard()->isVisible());
    EXPECT_TRUE(section.emptyAssets()->isVisible());
    EXPECT_TRUE(section.usageLine()->text().startsWith(QStringLiteral("已用 ")));
    EXPECT_TRUE(section.usageLine()->text().endsWith(QStringLiteral("・0 張")));
    EXPECT_FALSE(section.usageBar()->isAlarming());
}

TEST_F(MediaSpaceSectionTest, ABatchGoesOnPastAFailureAndNamesIt)
{
    // The section counts as paired only with both parts: the credential in the keychain and the
    // store id in the settings.
    ASSERT_TRUE(rt().keychain().set(QStringLiteral("cred-1"), KeychainStore::Key::MediaCredential).hasValue());
    AppSettings settings = rt().settings();
    settings.media.storeId = QStringLiteral("st_1");
    settings.media.quotaBytes = 100;
    // 95 used of 100 is close enough to full to make the usage bar alarm.
    settings.media.usedBytes = 95;
    rt().setSettings(settings);
    // The usage read when shown, then per upload: the picture, then the usage.
    answer(R"({"ok":true,"usedBytes":95,"quotaBytes":100,"count":3})");
    MediaSpaceSection &section = show();
    ASSERT_TRUE(waitUntil([&] { return section.isPaired() && !section.checkedLine()->text().isEmpty(); }));
    // Exactly one request shows that the usage answer has been used up, so the answers queued next
    // go to the uploads.
    EXPECT_EQ(media.requestCount(), 1);
    EXPECT_TRUE(section.usageBar()->isAlarming());

    // Three files but only two pairs of answers: the missing file fails before anything is sent.
    // If it did send a request, it would take the answers meant for c.jpg.
    answer(R"({"ok":true,"url":"https://img.example/a.jpg","key":"shop/2026/a.jpg","bytes":2048,"width":40,"height":30})");
    answer(R"({"ok":true,"usedBytes":2048,"quotaBytes":209715200,"count":1})");
    answer(R"({"ok":true,"url":"https://img.example/c.jpg","key":"c.jpg","bytes":3072,"width":40,"height":30})");
    answer(R"({"ok":true,"usedBytes":5120,"quotaBytes":209715200,"count":2})");
    // The middle path is never written to, so the failure falls between two good files and shows
    // that the batch continues after it.
    const QStringList files{picture(QStringLiteral("a.jpg")), path(QStringLiteral("missing.jpg")),
                            picture(QStringLiteral("c.jpg"))};
    MediaSpaceSection::setOpenPanel([files](QWidget *) { return files; });
    section.uploadButton()->click();
    // The batch begins within the click itself, so the flag and the hidden button can be checked
    // without waiting.
    EXPECT_TRUE(section.isUploading());
    EXPECT_FALSE(section.uploadButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !section.isUploading(); }, 20000));
    ASSERT_TRUE(section.messageCallout()->isVisible());
    EXPECT_TRUE(section.messageCallout()->text().startsWith(QStringLiteral("missing.jpg：")));
    // The system's English error text must not leak into the message.
    EXPECT_FALSE(section.messageCallout()->text().contains(QStringLiteral("No such file")));
    EXPECT_TRUE(section.uploadStep()->text().startsWith(QStringLiteral("已上傳 c.jpg（")))
        << section.uploadStep()->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return section.tileAddresses().size() == 2; }));
    // The newest picture comes first: a.jpg was uploaded before c.jpg, yet it stands second.
    EXPECT_EQ(section.tileAddresses(),
              (QStringList{QStringLiteral("https://img.example/c.jpg"), QStringLiteral("https://img.example/a.jpg")}));

    // Cancelling the panel changes nothing.
    MediaSpaceSection::setOpenPanel([](QWidget *) { return QStringList(); });
    const int sent = media.requestCount();
    section.uploadButton()->click();
    EXPECT_FALSE(section.isUploading());
    EXPECT_EQ(media.requestCount(), sent);
}

TEST_F(MediaSpaceSectionTest, DeletingNamesTheCardsThatUseThePicture)
{
    ASSERT_TRUE(rt().keychain().set(QStringLiteral("cred-1"), KeychainStore::Key::MediaCredential).hasValue());
    AppSettings settings = rt().settings();
    settings.media.storeId = QStringLiteral("st_1");
    rt().setSettings(settings);
    // Cards refer to a picture by its address, not its key, so the same string goes into the asset
    // and into every card.
    const QString url = QStringLiteral("https://img.example/a.jpg");
    ASSERT_TRUE(rt().store()->saveMediaAsset(MediaAsset{url, QStringLiteral("k1"), 10, 1, 1, QDateTime::currentDateTimeUtc()})
                    .hasValue());
    ContentDeck deck;
    deck.id = QStringLiteral("d1");
    deck.name = QStringLiteral("菜單");
    deck.kind = DeckKind::Carousel;
    // Five cards use the picture, but the dialog names only the first three, 卡1 to 卡3.
    for (int i = 0; i < 5; ++i) {
        ContentItem item;
        item.id = QString::number(i);
        item.title = QStringLiteral("卡") + QString::number(i + 1);
        item.imageURL = url;
        deck.items.append(item);
    }
    ASSERT_TRUE(rt().store()->saveContentDeck(deck).hasValue());
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));
    answer(R"({"ok":true,"usedBytes":10,"quotaBytes":100,"count":1})");
    MediaSpaceSection &section = show();
    ASSERT_TRUE(waitUntil([&] { return section.deleteButton(url) != nullptr; }));

    // Cancelling leaves the picture in place, so the question can be read here and the same button
    // used again below.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    section.deleteButton(url)->click();
    ASSERT_TRUE(ConfirmDialog::lastRequest().has_value());
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("刪除這張圖片？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message,
              QStringLiteral("這些卡片正在使用：「菜單」的「卡1」、「菜單」的「卡2」、「菜單」的「卡3」。\n"
                             "已經送出的訊息如果用過這張圖，刪除後會破圖。"));

    // The service no longer has it: gone without a note.
    media.onNext("POST", mediaPath, StandInAnswer::json(404, object(R"({"ok":false,"code":"not_found","error":"找不到"})")));
    // The usage is read again even after the service answers 404, so this second answer is needed
    // as well.
    answer(R"({"ok":true,"usedBytes":0,"quotaBytes":100,"count":0})");
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    section.deleteButton(url)->click();
    // A picture the service doesn't know counts as deleted: its tile goes and no error is shown.
    ASSERT_TRUE(waitUntil([&] { return section.emptyAssets()->isVisible(); }, 10000));
    EXPECT_TRUE(section.tileAddresses().isEmpty());
    EXPECT_FALSE(section.messageCallout()->isVisible());
}
