/*
 * Saves rich menu designs, content decks and media assets through the store and reads them back,
 * checking order, lookups and refusals. Designs and decks keep their content as JSON text in a row
 * per id, so the tests can damage that text with `corrupt` and watch what the store makes of it.
 * The builders `design` and `deck` date their records relative to the fixture's `now()`, because
 * `updatedAt` decides both the order of the lists and which of several matches is taken. Where the
 * readers pass over a row, `scalar` counts the table itself to show whether the row is still
 * there.
 */
#include "core/store/KnowledgeStore.h"

#include "StoreFixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Ostrel;

namespace {

class MenuStoreTest : public TestSupport::StoreFixture
{
protected:
    // Builds a design with one tab. The areas differ only in their ids, and their title carries
    // the design's id, so a lookup by area id reveals which design it came from. A larger
    // `secondsFromNow` makes the design newer; a negative one puts it before `now()`.
    RichMenuDesign design(const QString &id, int secondsFromNow, const QStringList &areaIds)
    {
        RichMenuDesign made;
        made.id = id;
        made.name = QStringLiteral("選單 ") + id;
        RichMenuTab tab;
        tab.name = QStringLiteral("主選單");
        for (const QString &areaId : areaIds) {
            RichMenuArea area;
            area.id = areaId;
            area.rect = {0, 0, 0.5, 0.5};
            area.title = QStringLiteral("區塊 ") + id;
            area.action.kind = RichMenuActionKind::Reply;
            area.action.deckId = QStringLiteral("deck1");
            tab.areas.append(area);
        }
        made.tabs = {tab};
        made.updatedAt = now().addSecs(secondsFromNow);
        return made;
    }

    // Builds a deck with one item and one button. Its time decides its place in the list and, when
    // decks share a keyword, which of them is found. The keywords go in as given, blank ones
    // included, since some cases depend on those.
    ContentDeck deck(const QString &id, int secondsFromNow, const QStringList &keywords)
    {
        ContentDeck made;
        made.id = id;
        made.name = QStringLiteral("卡片 ") + id;
        made.kind = DeckKind::Carousel;
        ContentItem item;
        item.title = QStringLiteral("招牌套餐");
        ContentButton button;
        button.title = QStringLiteral("預約");
        button.action.kind = RichMenuActionKind::Booking;
        item.buttons = {button};
        made.items = {item};
        made.keywords = keywords;
        made.updatedAt = now().addSecs(secondsFromNow);
        return made;
    }

    // Keeps the order in which the store lists the decks, so a comparison checks the order as well
    // as the presence of each id.
    QStringList deckIds()
    {
        QStringList ids;
        for (const ContentDeck &d : store->contentDecks())
            ids.append(d.id);
        return ids;
    }

    // Overwrites the stored JSON of one row without going through the store's save, leaving the
    // row's other columns as they were. The table name is joined into the SQL because SQLite
    // cannot bind identifiers, while the text and the id are bound. An UPDATE that matches no row
    // succeeds too, so the record must already be saved under exactly this id.
    void corrupt(const QString &table, const QString &id, const QString &json)
    {
        ASSERT_TRUE(store->dbQueue().write([&](SqlConnection &db) {
            db.prepare(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET json = ? WHERE id = ?"))
                .bindAll(json, id)
                .run();
        }));
    }
};

// ---- rich menus -------------------------------------------------------------------

TEST_F(MenuStoreTest, DesignsRoundTripWholeAndListNewestFirst)
{
    const RichMenuDesign first = design(QStringLiteral("aaaa1111"), 0, {QStringLiteral("AREA-1")});
    const RichMenuDesign second = design(QStringLiteral("bbbb2222"), 60, {QStringLiteral("AREA-2")});
    ASSERT_TRUE(store->saveRichMenu(first));
    ASSERT_TRUE(store->saveRichMenu(second));
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces; lists of one element need none.
    EXPECT_EQ(store->richMenus(), (QList<RichMenuDesign>{second, first}));

    // Saved again with an older time, it still replaces its row and moves down.
    RichMenuDesign older = second;
    older.updatedAt = now().addSecs(-60);
    older.chatBarText = QStringLiteral("點我");
    ASSERT_TRUE(store->saveRichMenu(older));
    EXPECT_EQ(store->richMenus(), (QList<RichMenuDesign>{first, older}));

    store->deleteRichMenu(first.id);
    EXPECT_EQ(store->richMenus(), QList<RichMenuDesign>{older});
}

TEST_F(MenuStoreTest, AreaLookupTakesTheMostRecentlyUpdatedDesign)
{
    ASSERT_TRUE(store->saveRichMenu(design(QStringLiteral("old00000"), 0, {QStringLiteral("SHARED")})));
    ASSERT_TRUE(store->saveRichMenu(
        design(QStringLiteral("new00000"), 60, {QStringLiteral("OTHER"), QStringLiteral("SHARED")})));
    // Both designs have an area SHARED, and the one dated 60 seconds later wins although the area
    // stands second in its tab. The title tells the two apart, as the areas are otherwise alike.
    const auto area = store->richMenuArea(QStringLiteral("SHARED"));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->title, QStringLiteral("區塊 new00000"));
    EXPECT_EQ(store->richMenuArea(QStringLiteral("MISSING")), std::nullopt);
}

TEST_F(MenuStoreTest, ADesignMissingAKeyIsInvisible)
{
    const RichMenuDesign kept = design(QStringLiteral("keep0000"), 0, {QStringLiteral("A1")});
    RichMenuDesign broken = design(QStringLiteral("brok0000"), 10, {QStringLiteral("A2")});
    ASSERT_TRUE(store->saveRichMenu(kept));
    ASSERT_TRUE(store->saveRichMenu(broken));
    // Only the JSON loses its time, and one missing key is enough to hide the whole design: it
    // leaves the list, and its area can no longer be looked up.
    QJsonObject json = broken.toJson();
    json.remove(QStringLiteral("updatedAt"));
    corrupt(QStringLiteral("rich_menu"), broken.id, QString::fromUtf8(QJsonDocument(json).toJson()));
    EXPECT_EQ(store->richMenus(), QList<RichMenuDesign>{kept});
    EXPECT_EQ(store->richMenuArea(QStringLiteral("A2")), std::nullopt);
}

TEST_F(MenuStoreTest, EveryFieldOfADesignIsKept)
{
    // Sets fields that `design` leaves alone, spread over two areas, so that a value lost on the
    // way into the JSON or back shows in the comparison of the whole record. A field added to the
    // design belongs here too.
    RichMenuDesign full = design(QStringLiteral("full0000"), 0, {QStringLiteral("A1"), QStringLiteral("A2")});
    full.themeId = QStringLiteral("navy");
    full.defaultTab = 0;
    full.tabBarStyle = TabBarStyle::Folder;
    full.status = RichMenuStatus::Published;
    full.published = RichMenuPublished{{QStringLiteral("richmenu-1")}, {}, now()};
    full.tabs[0].layoutId = QStringLiteral("L4");
    full.tabs[0].areas[0].subtitle = QStringLiteral("副標");
    full.tabs[0].areas[0].icon = QStringLiteral("clock");
    full.tabs[0].areas[0].fill = CellFill::Photo;
    full.tabs[0].areas[0].photo = QStringLiteral("img-1a2b3c4d.jpg");
    full.tabs[0].areas[1].fill = CellFill::Color;
    full.tabs[0].areas[1].colorHex = QStringLiteral("#112233");
    full.tabs[0].areas[1].circle = true;
    ASSERT_TRUE(store->saveRichMenu(full));
    EXPECT_EQ(store->richMenus(), QList<RichMenuDesign>{full});
}

// A stored row that no longer reads (another version's, or damaged) is kept under
// an id of its own when a record of the same id is saved, never replaced.
TEST_F(MenuStoreTest, SavingKeepsAnUnreadableRowOfTheSameIdAside)
{
    RichMenuDesign stored = design(QStringLiteral("same0000"), 0, {QStringLiteral("A1")});
    ASSERT_TRUE(store->saveRichMenu(stored));
    // Without `themeId` the text is still valid JSON but no longer reads as a design. The empty
    // list below confirms that before the second save, otherwise the test would only exercise a
    // plain replacement.
    QJsonObject older = stored.toJson();
    older.remove(QStringLiteral("themeId"));
    const QString olderText = QString::fromUtf8(QJsonDocument(older).toJson(QJsonDocument::Compact));
    corrupt(QStringLiteral("rich_menu"), stored.id, olderText);
    ASSERT_TRUE(store->richMenus().isEmpty());

    RichMenuDesign replacement = design(QStringLiteral("same0000"), 30, {QStringLiteral("B1")});
    ASSERT_TRUE(store->saveRichMenu(replacement));
    EXPECT_EQ(store->richMenus(), QList<RichMenuDesign>{replacement});
    // One design is listed but the table holds two rows: the replacement under the original id and
    // the old text under a new one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM rich_menu")), 2);
    const auto kept = store->dbQueue().read([&](SqlConnection &db) {
        SqlStatement select = db.prepare(QStringLiteral("SELECT id, json FROM rich_menu WHERE id <> 'same0000'"));
        EXPECT_TRUE(select.step());
        return std::pair{select.text(0), select.text(1)};
    });
    ASSERT_TRUE(kept);
    // Only the start of the new id is fixed here, so the rest may change from one kept row to the
    // next. The text must match exactly, since it is all that remains of the earlier record.
    EXPECT_TRUE(kept->first.startsWith(QStringLiteral("same0000.unreadable-"))) << kept->first.toStdString();
    EXPECT_EQ(kept->second, olderText);

    // Saving again over a readable row replaces it as before; the kept row stays.
    replacement.name = QStringLiteral("改名");
    // The row `same0000` reads by now, so this save replaces it and the count stays at 2. A third
    // row would mean that readable rows are set aside as well.
    ASSERT_TRUE(store->saveRichMenu(replacement));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM rich_menu")), 2);

    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("deck1"), 0, {})));
    // Decks follow the same rule, here with text that is not JSON at all. The last count searches
    // for the damaged text itself and so finds it under whatever id it was moved to.
    corrupt(QStringLiteral("content_deck"), QStringLiteral("deck1"), QStringLiteral("{not json"));
    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("deck1"), 10, {QStringLiteral("新")})));
    EXPECT_EQ(deckIds(), QStringList{QStringLiteral("deck1")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM content_deck WHERE json = '{not json'")), 1);
}

TEST_F(MenuStoreTest, ARecordThatWouldNotReadBackIsNotSaved)
{
    const RichMenuDesign stored = design(QStringLiteral("keep0000"), 0, {QStringLiteral("A1")});
    ASSERT_TRUE(store->saveRichMenu(stored));
    RichMenuDesign broken = stored;
    broken.name = QStringLiteral("新名字");
    // The invalid publication time is what cannot be read back; the same value with a valid time
    // is saved in the test of every field. The name changes too, so that even a partly applied
    // save would show in the list.
    broken.published = RichMenuPublished{{QStringLiteral("richmenu-1")}, {}, QDateTime()};
    EXPECT_FALSE(store->saveRichMenu(broken));
    EXPECT_EQ(store->richMenus(), QList<RichMenuDesign>{stored}) << "the stored design is left as it was";
}

// ---- content decks ------------------------------------------------------------------

TEST_F(MenuStoreTest, DecksRoundTripAndAreFoundById)
{
    const ContentDeck menu = deck(QStringLiteral("deck1"), 0, {QStringLiteral("菜單")});
    ASSERT_TRUE(store->saveContentDeck(menu));
    EXPECT_EQ(store->contentDecks(), QList<ContentDeck>{menu});
    EXPECT_EQ(store->contentDeck(QStringLiteral("deck1")), menu);
    EXPECT_EQ(store->contentDeck(QStringLiteral("deck2")), std::nullopt);
    store->deleteContentDeck(menu.id);
    EXPECT_TRUE(store->contentDecks().isEmpty());
}

TEST_F(MenuStoreTest, DesignsDecksAndAssetsSavedAtTheSameInstantListTheLaterFirst)
{
    // Two saves within one millisecond carry the same time; the one saved
    // last is the newer all the same, in the lists and for a shared keyword.
    ASSERT_TRUE(store->saveRichMenu(design(QStringLiteral("mmmm0001"), 0, {QStringLiteral("A1")})));
    ASSERT_TRUE(store->saveRichMenu(design(QStringLiteral("aaaa0002"), 0, {QStringLiteral("A2")})));
    QStringList designIds;
    for (const RichMenuDesign &d : store->richMenus())
        designIds.append(d.id);
    // Both designs are built with an offset of 0, so their times leave the order open and the
    // order of saving has to settle it.
    EXPECT_EQ(designIds, (QStringList{QStringLiteral("aaaa0002"), QStringLiteral("mmmm0001")}));

    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("m-deck"), 0, {QStringLiteral("價目表")})));
    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("a-deck"), 0, {QStringLiteral("價目表")})));
    EXPECT_EQ(deckIds(), (QStringList{QStringLiteral("a-deck"), QStringLiteral("m-deck")}));
    const auto matched = store->contentDeckMatchingKeyword(QStringLiteral("價目表"));
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->id, QStringLiteral("a-deck"));

    // The three numbers of an asset differ from one another, so values swapped between writing and
    // reading would fail the comparison.
    const MediaAsset first{QStringLiteral("https://i.example/m.png"), QStringLiteral("k1"), 1, 2, 3, now()};
    const MediaAsset second{QStringLiteral("https://i.example/a.png"), QStringLiteral("k2"), 4, 5, 6, now()};
    ASSERT_TRUE(store->saveMediaAsset(first));
    ASSERT_TRUE(store->saveMediaAsset(second));
    EXPECT_EQ(store->mediaAssets(), (QList<MediaAsset>{second, first}));
}

struct KeywordCase
{
    const char *name;
    QString message;
    // No value means that no deck may be found for the message.
    std::optional<QString> deckId;
};

// Takes the store and the builders from MenuStoreTest and adds only the parameter.
// `WithParamInterface` is the right base here because `TestWithParam` would bring in a second
// `Test` base class.
class KeywordTest : public MenuStoreTest, public ::testing::WithParamInterface<KeywordCase>
{
};

TEST_P(KeywordTest, OnlyTheWholeMessageMatches)
{
    // `older` and `newer` share 價目表, so the date has to choose between them. Two of the decks hold
    // a blank keyword, which must not turn a blank message into a match.
    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("older"), 0, {QStringLiteral("FAQ"), QStringLiteral("價目表")})));
    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("newer"), 30, {QStringLiteral("  "), QStringLiteral("價目表")})));
    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("blank"), 60, {QStringLiteral(" \n ")})));
    const auto found = store->contentDeckMatchingKeyword(GetParam().message);
    // Wrapping the id in an optional gives both branches a common type; a plain QString and
    // `std::nullopt` have none.
    EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, GetParam().deckId);
}

// The message "  faq\n" finds the keyword FAQ because surrounding white space and case are
// ignored, and ＦＡＱ finds it because full-width letters count as their ordinary forms. "FAQ?" is
// one character longer than the keyword and finds nothing.
INSTANTIATE_TEST_SUITE_P(
    MenuStore, KeywordTest,
    ::testing::Values(KeywordCase{"exact", QStringLiteral("FAQ"), QStringLiteral("older")},
                      KeywordCase{"caseAndSurroundingWhiteSpace", QStringLiteral("  faq\n"), QStringLiteral("older")},
                      KeywordCase{"fullWidthCapitals", QStringLiteral("ＦＡＱ"), QStringLiteral("older")},
                      KeywordCase{"containedIsNoMatch", QStringLiteral("FAQ?"), std::nullopt},
                      KeywordCase{"sharedKeywordGoesToTheNewest", QStringLiteral("價目表"), QStringLiteral("newer")},
                      KeywordCase{"blankMessage", QStringLiteral(" \n\t"), std::nullopt},
                      KeywordCase{"emptyMessage", QString(), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuStoreTest, ADeckThatNoLongerDecodesIsInvisibleButStays)
{
    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("deck1"), 0, {QStringLiteral("菜單")})));
    ASSERT_TRUE(store->saveContentDeck(deck(QStringLiteral("deck2"), 10, {QStringLiteral("價目")})));
    QJsonObject json = deck(QStringLiteral("deck2"), 10, {}).toJson();
    // The JSON stays well formed, but `poster` is not a kind that a deck can be read with. The
    // count of 2 at the end shows that passing over the row does not delete it.
    json.insert(QStringLiteral("kind"), QStringLiteral("poster"));
    corrupt(QStringLiteral("content_deck"), QStringLiteral("deck2"), QString::fromUtf8(QJsonDocument(json).toJson()));
    EXPECT_EQ(deckIds(), QStringList{QStringLiteral("deck1")});
    EXPECT_EQ(store->contentDeck(QStringLiteral("deck2")), std::nullopt);
    EXPECT_EQ(store->contentDeckMatchingKeyword(QStringLiteral("價目")), std::nullopt);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM content_deck")), 2);
}

TEST_F(MenuStoreTest, SavesReportTheirFailures)
{
    // Each of the three records below carries an invalid time, and the store has to refuse it by
    // returning false.
    RichMenuDesign undated = design(QStringLiteral("x0000000"), 0, {});
    undated.updatedAt = QDateTime();
    EXPECT_FALSE(store->saveRichMenu(undated));
    ContentDeck undatedDeck = deck(QStringLiteral("d"), 0, {});
    undatedDeck.updatedAt = QDateTime();
    EXPECT_FALSE(store->saveContentDeck(undatedDeck));
    EXPECT_FALSE(store->saveMediaAsset(MediaAsset{QStringLiteral("https://i.example/a.png"), QString(), 1, 1, 1, {}}));
}

// ---- media assets -------------------------------------------------------------------

TEST_F(MenuStoreTest, AssetsAreKeyedByAddressAndListedNewestFirst)
{
    const QString url = QStringLiteral("https://i.example/a.png");
    ASSERT_TRUE(store->saveMediaAsset({url, QStringLiteral("k1"), 100, 10, 20, now()}));
    const MediaAsset replaced{url, QStringLiteral("k2"), 200, 30, 40, now().addSecs(5)};
    ASSERT_TRUE(store->saveMediaAsset(replaced));
    // Saved last but dated five seconds back, this asset is listed second: the time goes before
    // the order of saving. The other address appears once, with the values of its second save,
    // because saving under a known address replaces the entry.
    const MediaAsset older{QStringLiteral("https://i.example/b.png"), QStringLiteral("k3"), 1, 2, 3, now().addSecs(-5)};
    ASSERT_TRUE(store->saveMediaAsset(older));
    EXPECT_EQ(store->mediaAssets(), (QList<MediaAsset>{replaced, older}));
    EXPECT_EQ(replaced.id(), url);
    ASSERT_TRUE(store->deleteMediaAsset(url));
    EXPECT_EQ(store->mediaAssets(), QList<MediaAsset>{older});
}

} // namespace
