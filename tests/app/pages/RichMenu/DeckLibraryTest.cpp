// The content-deck library and editor against the LINE stand-in and a stand-in
// image service: a carousel built with pictures (uploaded, chosen, pasted),
// previewed, checked by LINE and saved into its account; the editor asks
// before edits are dropped; the library's generators and deletion.
#include "ImageSpaceFixture.h"
#include "app/model/Settled.h"
#include "../TypeText.h"

#include "app/pages/RichMenu/ContentDeckEditor.h"
#include "app/pages/RichMenu/DeckLibrarySection.h"
#include "app/pages/RichMenu/DeckListModel.h"
#include "app/pages/RichMenu/DeckPreview.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/KitButton.h"
#include "app/ui/IconView.h"
#include "app/ui/Stepper.h"
#include "app/ui/TextLabel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace Ostrel;
using namespace OstrelApp;
using TestSupport::StandInAnswer;
using TestSupport::waitUntil;

namespace {

class DeckLibraryTest : public TestSupport::ImageSpaceFixture
{
protected:
    // The panel hook is static and may hold a lambda that refers to a finished test's locals, so
    // it is cleared first. The section was built on the fixture's model and goes before the
    // fixture is taken down.
    void TearDown() override
    {
        ContentDeckEditor::setOpenPanel({});
        m_section.reset();
        ModelFixture::TearDown();
    }

    // Shown for real, because Qt reports a child as visible only when its ancestors are shown too;
    // without this the isVisible() checks would all fail. The account is set last, on a section
    // already on screen. A second call replaces the first section and leaves earlier references
    // dangling.
    DeckLibrarySection &show()
    {
        m_section = std::make_unique<DeckLibrarySection>(model());
        m_section->resize(900, 700);
        m_section->show();
        m_section->setAccount(m_account.id);
        return *m_section;
    }

    // Paired: the credential, and the store it names in the settings.
    void pair()
    {
        // The qualified name matters: this pair() hides the base one, and a bare call would
        // recurse forever.
        ImageSpaceFixture::pair();
        // Changes a copy and puts it back whole, so the other settings keep their values.
        AppSettings settings = rt().settings();
        settings.media.storeId = QStringLiteral("st_1");
        rt().setSettings(settings);
    }

    // Reads the store itself rather than the library's rows, so a test can tell what was saved
    // from what is merely displayed. Gives nullopt when no deck has the id.
    std::optional<ContentDeck> stored(const QString &id) const
    {
        for (const ContentDeck &d : rt().store()->contentDecks()) {
            if (d.id == id)
                return d;
        }
        return std::nullopt;
    }

    std::unique_ptr<DeckLibrarySection> m_section;
};

// Finds a line edit by object name at any depth inside one card, so equal names in other cards
// don't interfere. A name that matches nothing gives null, which the callers pass on unchecked.
QLineEdit *field(QWidget *card, const char *name)
{
    return card->findChild<QLineEdit *>(QString::fromLatin1(name));
}

} // namespace

TEST_F(DeckLibraryTest, ACarouselIsBuiltWithPicturesPreviewedCheckedAndSaved)
{
    pair();
    // Puts one picture in the store beforehand, so the second card has an already uploaded one to
    // choose. It bypasses the model, hence the reload after it.
    ASSERT_TRUE(rt().store()->saveMediaAsset(MediaAsset{QStringLiteral("https://img.example/shop/2026/old.jpg"),
                                                        QStringLiteral("shop/2026/old.jpg"), 10, 1, 1,
                                                        QDateTime::currentDateTimeUtc()})
                    .hasValue());
    rt().reloadRichMenus();
    ASSERT_TRUE(TestSupport::settled(rt()));
    DeckLibrarySection &library = show();
    EXPECT_EQ(library.countLabel()->text(), QStringLiteral("0 組內容"));
    EXPECT_TRUE(library.emptyCard()->isVisible());
    // Triggering the action opens an editor at once; the library hands it out through editor().
    library.newDeckAction(DeckKind::Carousel)->trigger();
    ContentDeckEditor *editor = library.editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->deck().items.size(), 1);
    // A new deck has no name, and that issue both fills the status line and holds back saving.
    EXPECT_EQ(editor->statusLine()->text(), QStringLiteral("請輸入內容組名稱"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    editor->nameField()->setFocus();
    // The name alone is enough to enable saving: the card's title is still empty at this point.
    PagesTest::typeText(editor->nameField(), QStringLiteral("本月菜單"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // Cards are followed by id, since their indexes change when they are moved further down.
    const QString first = editor->deck().items.first().id;
    QWidget *card = editor->itemCard(first);
    ASSERT_NE(card, nullptr);
    // Both fields are looked up in the same card widget, so typing a title must not replace the
    // card while it is being edited.
    PagesTest::typeText(field(card, "itemTitle"), QStringLiteral("經典剪髮"));
    PagesTest::typeText(field(card, "itemTag"), QStringLiteral("600 元起"));
    EXPECT_EQ(editor->deck().items.first().tag, QStringLiteral("600 元起"));

    // A picture uploaded into the first card.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 60));
    const QString file = path(QStringLiteral("cut.jpg"));
    picture.save(file, "JPEG");
    // The hook lives on until TearDown, after this body has ended, so the path is captured by
    // value.
    ContentDeckEditor::setOpenPanel([file](QWidget *) { return file; });
    // Answers are queued in the order the upload asks: first the picture itself, then the
    // account's new usage. Both must be in place before upload() starts.
    media.onNext("POST", mediaPath,
                 StandInAnswer::json(200, QJsonDocument::fromJson(
                                              R"({"ok":true,"url":"https://img.example/cut.jpg","key":"cut.jpg","bytes":900,"width":40,"height":30})")
                                              .object()));
    media.onNext("POST", mediaPath,
                 StandInAnswer::json(200, QJsonDocument::fromJson(R"({"ok":true,"usedBytes":910,"quotaBytes":100000,"count":2})")
                                              .object()));
    editor->upload(first);
    // The card takes the address the service returned, not the local path, so its arrival shows
    // that the reply was applied to the right item.
    ASSERT_TRUE(waitUntil([&] { return editor->deck().items.first().imageURL == QStringLiteral("https://img.example/cut.jpg"); },
                          10000));
    EXPECT_FALSE(editor->uploadingItem().has_value());
    EXPECT_FALSE(editor->uploadError()->isVisible());

    // A second card: an uploaded picture chosen, then a pasted address; a button.
    editor->addItemButton()->click();
    ASSERT_EQ(editor->deck().items.size(), 2);
    const QString second = editor->deck().items.at(1).id;
    editor->chooseImage(second, QStringLiteral("https://img.example/shop/2026/old.jpg"));
    // An address with a leading space is refused, and the picture chosen before it stays.
    editor->pasteImage(second, QStringLiteral(" https://elsewhere.example/x.jpg"));
    EXPECT_EQ(editor->deck().items.at(1).imageURL, QStringLiteral("https://img.example/shop/2026/old.jpg"));
    // A trailing newline, as a paste often brings, is dropped. The upper-case scheme is accepted
    // and the letters are kept as given.
    editor->pasteImage(second, QStringLiteral("HTTPS://Elsewhere.example/X.jpg\n"));
    EXPECT_EQ(editor->deck().items.at(1).imageURL, QStringLiteral("HTTPS://Elsewhere.example/X.jpg"));
    // This button sits inside the card and adds a button to that card, unlike the editor's own
    // addItemButton(), which adds a card. The new button comes with a booking action and a title
    // already filled in.
    editor->itemCard(second)->findChild<KitButton *>(QStringLiteral("addItemButton"))->click();
    ASSERT_EQ(editor->deck().items.at(1).buttons.size(), 1);
    EXPECT_EQ(editor->deck().items.at(1).buttons.first().title, QStringLiteral("立即預約"));
    EXPECT_EQ(editor->deck().items.at(1).buttons.first().action.kind, RichMenuActionKind::Booking);
    PagesTest::typeText(field(editor->itemCard(second), "itemTitle"), QStringLiteral("染髮"));
    EXPECT_EQ(editor->itemsHeader()->text(), QStringLiteral("卡片（2／12）"));

    // The second moved up: the cards are renumbered.
    editor->move(1, -1);
    EXPECT_EQ(editor->deck().items.first().id, second);

    // The preview draws both cards, in the new order.
    EXPECT_EQ(editor->preview()->shown(), (QStringList{QStringLiteral("card:染髮"), QStringLiteral("card:經典剪髮")}));

    // LINE's check passes, and stays shown.
    editor->check();
    EXPECT_TRUE(editor->isChecking());
    ASSERT_TRUE(waitUntil([&] { return !editor->isChecking(); }, 10000));
    EXPECT_EQ(editor->statusLine()->text(), QStringLiteral("LINE 檢查通過"));

    // Saved into the account; the library lists it.
    const ContentDeck edited = editor->deck();
    // A QPointer turns null when its object is deleted, so the wait below holds whether the editor
    // is only hidden or already gone.
    QPointer<ContentDeckEditor> open(editor);
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }, 10000));
    const std::optional<ContentDeck> kept = stored(edited.id);
    ASSERT_TRUE(kept.has_value());
    // Saving stamps its own time, so that one field is taken from the stored deck; every other
    // field must equal what was edited.
    ContentDeck expected = edited;
    expected.updatedAt = kept->updatedAt;
    EXPECT_EQ(*kept, expected);
    // The row may come later than the stored deck, so it is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return library.row(edited.id) != nullptr; }));
    EXPECT_EQ(library.summaryLabel(edited.id)->text(), QStringLiteral("卡片輪播（左右滑動）・2 項"));
}

TEST_F(DeckLibraryTest, AnUploadWithoutTheImageSpaceSaysWhereToEnableIt)
{
    DeckLibrarySection &library = show();
    library.newDeckAction(DeckKind::Tabs)->trigger();
    ContentDeckEditor *editor = library.editor();
    ASSERT_NE(editor, nullptr);
    bool asked = false;
    // pair() isn't called here, so there is no image space to upload to. The hook records whether
    // the panel was opened: the user should be told before being made to pick a file. The flag is
    // captured by reference and outlives the wait below.
    ContentDeckEditor::setOpenPanel([&](QWidget *) {
        asked = true;
        return QString();
    });
    editor->upload(editor->deck().items.first().id);
    ASSERT_TRUE(waitUntil([&] { return editor->uploadError()->isVisible(); }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(editor->uploadError()->text(),
              QStringLiteral("還沒開通圖片空間。到「圖文選單 › 圖片空間」開通後就能上傳；也可以用「…」貼上自己的圖片網址。"));
}

TEST_F(DeckLibraryTest, EscapeWithEditsAsksFirst)
{
    DeckLibrarySection &library = show();
    library.newDeckAction(DeckKind::Text)->trigger();
    ContentDeckEditor *editor = library.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->deck().items.isEmpty());
    // A new deck counts as unedited, so this text is the only thing that makes closing ask.
    editor->textEditor()->setPlainText(QStringLiteral("營業時間 11:00–20:00"));
    ASSERT_TRUE(editor->hasEdits());

    // Stay: the sheet and the text are kept.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("放棄修改？"));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->deck().text, QStringLiteral("營業時間 11:00–20:00"));

    // Discard: gone, nothing stored.
    QPointer<ContentDeckEditor> open(editor);
    // The Cancel button takes the same path as Escape. Here Confirm means that the edits are
    // dropped.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    editor->cancelButton()->click();
    EXPECT_TRUE(!open || !open->isVisible());
    EXPECT_TRUE(rt().store()->contentDecks().isEmpty());
}

TEST_F(DeckLibraryTest, TheLibraryGeneratesListsAndDeletesNamingTheUsages)
{
    DeckLibrarySection &library = show();
    EXPECT_FALSE(library.fromFaqsAction()->isEnabled());
    // newDeck() only builds the deck: nothing is stored or opened until it is saved below. Even
    // with a name it still has an issue, which the issue label further down depends on.
    ContentDeck used = DeckLibrarySection::newDeck(DeckKind::Carousel);
    used.name = QStringLiteral("菜單");
    ASSERT_TRUE(rt().store()->saveContentDeck(used).hasValue());
    RichMenuDesign design;
    design.id = QStringLiteral("m1");
    design.name = QStringLiteral("主選單");
    RichMenuTab tab;
    tab.id = QStringLiteral("t1");
    // Seven areas reply with the same deck, more usages than the delete dialog lists one by one.
    for (int i = 0; i < 7; ++i) {
        RichMenuArea area;
        area.id = QString::number(i);
        area.title = QStringLiteral("格") + QString::number(i + 1);
        area.action.kind = RichMenuActionKind::Reply;
        // An area refers to its deck by id, and this link is what the delete dialog looks up.
        area.action.deckId = used.id;
        tab.areas.append(area);
    }
    design.tabs = {tab};
    ASSERT_TRUE(rt().store()->saveRichMenu(design).hasValue());
    rt().reloadRichMenus();
    ASSERT_TRUE(waitUntil([&] { return library.row(used.id) != nullptr; }));
    EXPECT_EQ(library.countLabel()->text(), QStringLiteral("1 組內容"));
    // Its first issue under its summary.
    EXPECT_TRUE(library.issueLabel(used.id)->isVisible());

    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    library.deleteButton(used.id)->click();
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("刪除這組內容？"));
    // Seven usages still give only six lines, the heading included, so the message stays short
    // however often a deck is used. The areas follow in menu order, beginning with the first one.
    const QStringList lines = ConfirmDialog::lastRequest()->message.split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.first(), QStringLiteral("還有這些地方用到它，刪除後按下去會顯示「內容已更新」："));
    EXPECT_EQ(lines.at(1), QStringLiteral("選單「主選單」的「格1」"));
    // The row goes only after the deletion has been carried out and the list refreshed, so the
    // store is read after this wait.
    ASSERT_TRUE(waitUntil([&] { return library.row(used.id) == nullptr; }, 10000));
    EXPECT_FALSE(stored(used.id).has_value());
    EXPECT_TRUE(library.emptyCard()->isVisible());

    DeckListModel list(model());
    // Attached before the account is set, so it watches the changes that setAccount() causes. In
    // Fatal mode the first broken model rule aborts the test program.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setAccount(m_account.id);
    EXPECT_EQ(list.rowCount(), 0);
}

// The stepper's label is made by the page-size formatter at every redraw; it
// once read a concatenation after its parts were gone.
TEST_F(DeckLibraryTest, TheFieldsFollowTheKindAndKeepWhatTheyHide)
{
    DeckLibrarySection &library = show();
    // Each pair is a stored page size and the text shown for it. The stepper holds its value to 3
    // through 8: 0 shows as 3, 5 stays 5, and 12 shows as 8.
    const struct
    {
        int stored;
        QString shown;
    } sizes[] = {{0, QStringLiteral("3 項")}, {5, QStringLiteral("5 項")}, {12, QStringLiteral("8 項")}};
    for (const auto &size : sizes) {
        ContentDeck deck = DeckLibrarySection::newDeck(DeckKind::List);
        deck.pageSize = size.stored;
        ContentDeckEditor editor(model(), m_account.id, deck);
        EXPECT_EQ(editor.pageSize()->text(), size.shown) << size.stored;
        // Opening a deck must not rewrite an odd size, or merely looking at it would count as an
        // edit.
        EXPECT_EQ(editor.deck().pageSize, size.stored) << "shown held to the range, stored as it was";
    }

    library.newDeckAction(DeckKind::Carousel)->trigger();
    ContentDeckEditor *editor = library.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->pageSizeRow()->isVisible());
    EXPECT_TRUE(editor->accentRow()->isVisible());
    EXPECT_EQ(editor->accentButton()->text(), QStringLiteral("#17934F"));
    editor->addItemButton()->click();
    ASSERT_EQ(editor->deck().items.size(), 2);
    // A copy taken before the kind changes, to compare with after each switch.
    const QList<ContentItem> items = editor->deck().items;

    // A text deck hides the accent and the items but keeps them.
    editor->kindPicker()->setCurrentIndex(int(DeckKind::Text));
    Q_EMIT editor->kindPicker()->activated(int(DeckKind::Text));
    EXPECT_EQ(editor->deck().kind, DeckKind::Text);
    EXPECT_FALSE(editor->accentRow()->isVisible());
    EXPECT_FALSE(editor->itemsSection()->isVisible());
    EXPECT_EQ(editor->deck().items, items);
    // Coming back from the text kind brings the same two cards into view, now counted without an
    // upper limit.
    editor->kindPicker()->setCurrentIndex(int(DeckKind::List));
    Q_EMIT editor->kindPicker()->activated(int(DeckKind::List));
    EXPECT_TRUE(editor->pageSizeRow()->isVisible());
    EXPECT_TRUE(editor->itemsSection()->isVisible());
    EXPECT_EQ(editor->itemsHeader()->text(), QStringLiteral("項目（2／不限）"));
    EXPECT_EQ(editor->deck().items, items);

    // The status line shows the first issue; a check lists them all, without LINE.
    EXPECT_EQ(editor->statusLine()->text(), QStringLiteral("請輸入內容組名稱"));
    EXPECT_EQ(editor->statusIcon()->symbol(), QStringLiteral("exclamationmark.circle"));
    // Taken before the check, to show that a deck with issues of its own is never sent to LINE.
    const int before = line.requestCount();
    editor->check();
    ASSERT_TRUE(waitUntil([&] { return !editor->isChecking(); }));
    EXPECT_EQ(editor->statusLine()->text(), editor->deck().issues().join(u'\n'));
    // With one issue alone, the full list would read the same as the first issue and the
    // comparison above would prove nothing.
    EXPECT_GT(editor->deck().issues().size(), 1);
    EXPECT_EQ(editor->statusIcon()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(line.requestCount(), before);
}

TEST_F(DeckLibraryTest, NewDecksOpenWithTheirItemsAndCancellingAddsNothing)
{
    DeckLibrarySection &library = show();
    EXPECT_EQ(library.countLabel()->text(), QStringLiteral("0 組內容"));
    EXPECT_TRUE(library.emptyCard()->isVisible());
    for (const DeckKind kind : {DeckKind::Text, DeckKind::Carousel, DeckKind::List, DeckKind::Tabs}) {
        library.newDeckAction(kind)->trigger();
        // Cancelling may delete the editor, and a plain pointer would then dangle in the wait at
        // the end of the round.
        QPointer<ContentDeckEditor> editor = library.editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->deck().kind, kind);
        // The id is eight characters with no upper-case letters; digits pass the comparison as
        // well.
        EXPECT_EQ(editor->deck().id.size(), 8);
        EXPECT_EQ(editor->deck().id, editor->deck().id.toLower());
        EXPECT_EQ(editor->deck().pageSize, 5);
        // A text deck starts without items, the other kinds with one blank item to fill in.
        EXPECT_EQ(editor->deck().items.size(), kind == DeckKind::Text ? 0 : 1);
        // An untouched new deck has no edits, so Cancel closes it without a question; no dialog
        // answer is prepared here.
        EXPECT_FALSE(editor->hasEdits());
        editor->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !editor || !editor->isVisible(); }));
    }
    EXPECT_TRUE(rt().store()->contentDecks().isEmpty());
    EXPECT_TRUE(library.emptyCard()->isVisible());

    // The FAQ generator waits for one entry, enabled or not.
    EXPECT_FALSE(library.fromFaqsAction()->isEnabled());
    FAQItem faq;
    faq.question = QStringLiteral("可以刷卡嗎？");
    faq.answer = QStringLiteral("可以。");
    faq.enabled = false;
    faq.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(rt().store()->saveFAQ(faq).hasValue());
    // Entries are loaded by their own reload, and the action becomes enabled once the library has
    // heard of it.
    rt().reloadKnowledge();
    ASSERT_TRUE(waitUntil([&] { return library.fromFaqsAction()->isEnabled(); }));
    library.fromFaqsAction()->trigger();
    ASSERT_NE(library.editor(), nullptr);
    EXPECT_EQ(library.editor()->deck().name, QStringLiteral("常見問題"));
    EXPECT_EQ(library.editor()->deck().kind, DeckKind::List);
    // The only stored entry is disabled, and the list opens under its ready-made name with no
    // items.
    EXPECT_TRUE(library.editor()->deck().items.isEmpty());
    library.editor()->discardEdits();

    // A stored deck without a name reads "未命名"; its summary names its keywords.
    ContentDeck unnamed = DeckLibrarySection::newDeck(DeckKind::Carousel);
    unnamed.keywords = {QStringLiteral("菜單"), QStringLiteral("menu")};
    // The store accepts a deck without a name, although the editor wouldn't let it be saved, so
    // the library has to cope with one.
    ASSERT_TRUE(rt().store()->saveContentDeck(unnamed).hasValue());
    rt().reloadRichMenus();
    ASSERT_TRUE(waitUntil([&] { return library.row(unnamed.id) != nullptr; }));
    EXPECT_EQ(library.nameLabel(unnamed.id)->text(), QStringLiteral("未命名"));
    EXPECT_EQ(library.summaryLabel(unnamed.id)->text(), QStringLiteral("卡片輪播（左右滑動）・1 項・關鍵字：菜單、menu"));
    EXPECT_EQ(library.issueLabel(unnamed.id)->text(), QStringLiteral("請輸入內容組名稱"));
}

// Cards made elsewhere may share an id, or have none: each card still edits itself.
TEST_F(DeckLibraryTest, CardsWithoutDistinctIdsEditThemselves)
{
    ContentDeck deck = DeckLibrarySection::newDeck(DeckKind::Carousel);
    deck.name = QStringLiteral("本月菜單");
    // Two cards have no id and two share one, so a lookup by these ids would find the wrong card.
    deck.items = {ContentItem{QString(), QStringLiteral("拿鐵"), {}, {}, {}, {}},
                  ContentItem{QString(), QStringLiteral("美式"), {}, {}, {}, {}},
                  ContentItem{QStringLiteral("x"), QStringLiteral("司康"), {}, {}, {}, {}},
                  ContentItem{QStringLiteral("x"), QStringLiteral("塔"), {}, {}, {}, {}}};
    ContentDeckEditor editor(model(), m_account.id, deck);
    // The editor gives out distinct ids as it opens, and this repair must not count as the user's
    // edit.
    EXPECT_FALSE(editor.hasEdits());
    // A set drops duplicates, so four entries mean four different ids.
    QSet<QString> ids;
    for (const ContentItem &item : editor.deck().items)
        ids.insert(item.id);
    ASSERT_EQ(ids.size(), 4);
    // Ids are read from the editor's deck, since those in the deck passed in are no longer the
    // ones its cards go by.
    const QString second = editor.deck().items.at(1).id;
    // Typing adds to the title already there, so 美式 becomes 美式咖啡, while the first card, which also
    // came without an id, stays as it was.
    PagesTest::typeText(field(editor.itemCard(second), "itemTitle"), QStringLiteral("咖啡"));
    EXPECT_EQ(editor.deck().items.at(0).title, QStringLiteral("拿鐵"));
    EXPECT_EQ(editor.deck().items.at(1).title, QStringLiteral("美式咖啡"));
    // Deletes the last of the two cards that shared an id. Were they still confused, 司康 would go
    // instead and 塔 would be left at index 2.
    editor.itemCard(editor.deck().items.at(3).id)->findChild<KitButton *>(QStringLiteral("deleteItem"))->click();
    ASSERT_EQ(editor.deck().items.size(), 3);
    EXPECT_EQ(editor.deck().items.at(2).title, QStringLiteral("司康"));
}

// The phone preview follows the working copy: at most 12 cards and 4 tabs, a
// list paged by its chips, a tab card of the tab chosen.
TEST_F(DeckLibraryTest, ThePreviewPagesTheListAndShowsTheTabChosen)
{
    // Makes n items with ids from 0 and titles from 1: items(3) has ids 0, 1, 2 and titles 項1, 項2,
    // 項3.
    const auto items = [](int n) {
        QList<ContentItem> made;
        for (int i = 0; i < n; ++i)
            made.append(ContentItem{QString::number(i), QStringLiteral("項%1").arg(i + 1), {}, {}, {}, {}});
        return made;
    };
    // Needs neither a library nor to be put on screen: shown() reports what is drawn as text, a
    // prefix for the sort of piece and then its wording.
    DeckPreview preview;
    ContentDeck text = DeckLibrarySection::newDeck(DeckKind::Text);
    preview.setDeck(text);
    EXPECT_EQ(preview.shown(), QStringList{QStringLiteral("bubble:（還沒填文字）")});

    ContentDeck carousel = DeckLibrarySection::newDeck(DeckKind::Carousel);
    carousel.items = items(15);
    preview.setDeck(carousel);
    EXPECT_EQ(preview.shown().size(), 12) << "no bubble without text, the first 12 cards";
    EXPECT_EQ(preview.shown().first(), QStringLiteral("card:項1"));

    ContentDeck list = DeckLibrarySection::newDeck(DeckKind::List);
    list.items = items(12);
    list.pageSize = 5;
    // Twelve items at five a page make three pages of 5, 5 and 2.
    preview.setDeck(list);
    // A chip for an item isn't a page chip, so the page stays at 1.
    preview.pressChip(QStringLiteral("項1"));
    EXPECT_EQ(preview.page(), 1);
    // Two steps go from page 1 to 3, the last one, where the chip for the next page is gone and
    // the one back remains.
    preview.pressChip(QStringLiteral("下一頁"));
    preview.pressChip(QStringLiteral("下一頁"));
    EXPECT_EQ(preview.page(), 3);
    EXPECT_FALSE(preview.shown().contains(QStringLiteral("chip:下一頁")));
    EXPECT_TRUE(preview.shown().contains(QStringLiteral("chip:上一頁")));
    preview.pressChip(QStringLiteral("回目錄"));
    EXPECT_EQ(preview.page(), 1);

    ContentDeck tabs = DeckLibrarySection::newDeck(DeckKind::Tabs);
    tabs.items = items(6);
    preview.setDeck(tabs);
    // Six items, but only the first four get a tab.
    EXPECT_EQ(preview.shown().filter(QStringLiteral("tab:")).size(), 4);
    // Tabs count from 0, so tab 2 shows the third item.
    preview.pressTab(2);
    EXPECT_TRUE(preview.shown().contains(QStringLiteral("card:項3")));
    // Tab 2 no longer exists among two items. The choice itself is kept, and drawing falls back to
    // the last valid index, 1, which is 項2.
    tabs.items = items(2);
    preview.setDeck(tabs);
    EXPECT_EQ(preview.tab(), 2) << "kept while the items change";
    EXPECT_TRUE(preview.shown().contains(QStringLiteral("card:項2"))) << "the last tab stands in";
    // With no items there is no last tab to fall back on, so nothing may be drawn.
    tabs.items.clear();
    preview.setDeck(tabs);
    EXPECT_TRUE(preview.shown().isEmpty());
}
