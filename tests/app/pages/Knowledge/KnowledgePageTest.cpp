// The knowledge page on a running model with the account's real database: FAQ
// entries added, searched, edited, switched and deleted; editors whose save the
// database refuses; documents imported from a real PDF (written by the test
// with QPdfWriter), a text file and a file that cannot be read, chosen and
// dropped; typed documents; the answer tester with the model stand-in and
// without a model; gaps turned into FAQ entries; the ratings under replies.
#include "../../jobs/JobsFixture.h"
#include "app/model/Settled.h"
#include "QueueHold.h"

#include "app/pages/Chat/MessageBubble.h"
#include "app/pages/Knowledge/DocumentEditor.h"
#include "app/pages/Knowledge/DocumentsSection.h"
#include "app/pages/Knowledge/FAQCard.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/pages/Knowledge/GapsSection.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "app/pages/Knowledge/KnowledgeTester.h"
#include "app/pages/Knowledge/RatingButtons.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/OutcomeDisplay.h"
#include "app/ui/SourceLabel.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/window/UnsavedChanges.h"
#include "core/store/SqlConnection.h"
#include "modelstandin/ModelStandIn.h"

#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::DocumentEditor;
using OstrelApp::DocumentsSection;
using OstrelApp::FAQCard;
using OstrelApp::FAQEditor;
using OstrelApp::GapsSection;
using OstrelApp::KnowledgePage;
using OstrelApp::KnowledgeTester;
using TestSupport::ModelStandIn;
using TestSupport::waitUntil;
namespace ConfirmDialog = OstrelApp::ConfirmDialog;
namespace UnsavedChanges = OstrelApp::UnsavedChanges;

namespace {

const QString customer = QStringLiteral("U66666666666666666666666666666666");
const QString otherCustomer = QStringLiteral("U77777777777777777777777777777777");

class KnowledgePageTest : public TestSupport::JobsFixture
{
protected:
    void TearDown() override
    {
        DocumentsSection::setOpenPanel({});
        // Nothing stays held: a test that failed early lets its import go.
        m_readingGo.release(100);
        m_storingGo.release(100);
        AppModel::importStepHook() = {};
        JobsFixture::TearDown();
    }

    // Holds an import's worker before it reads a file and before it stores it,
    // until the test lets it go; counts the arrivals and notes the storing thread.
    void holdImports()
    {
        AppModel::importStepHook() = [this](AppModel::ImportStep step, const QString &) {
            if (step == AppModel::ImportStep::Reading) {
                ++m_atReading;
                m_readingGo.acquire();
            } else {
                m_storingThread = QThread::currentThread();
                ++m_atStoring;
                m_storingGo.acquire();
            }
        };
    }

    QSemaphore m_readingGo;
    QSemaphore m_storingGo;
    std::atomic<int> m_atReading{0};
    std::atomic<int> m_atStoring{0};
    std::atomic<QThread *> m_storingThread{nullptr};

    static std::unique_ptr<KnowledgePage> openPage(AppModel &m, KnowledgePage::Section section = KnowledgePage::Section::Faq)
    {
        auto page = std::make_unique<KnowledgePage>(m);
        page->resize(1080, 900);
        page->show();
        page->setSection(section);
        return page;
    }

    // The runtimes read their database off the GUI thread: the model's changes
    // reach the page once the readings are published, and one turn later.
    void settle()
    {
        if (hasModel()) {
            EXPECT_TRUE(TestSupport::settled(model()));
        }
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    static FAQItem entry(const QString &question, const QString &answer, const QString &aliases = {})
    {
        FAQItem item;
        item.question = question;
        item.answer = answer;
        item.aliases = aliases;
        item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
        return item;
    }

    static QStringList questions(const KnowledgePage &page)
    {
        QStringList out;
        for (const FAQCard *card : page.faqCards())
            out << card->item().question;
        return out;
    }

    static void refuseWrites(AccountRuntime &rt, const QString &table)
    {
        ASSERT_TRUE(rt.store()->dbQueue().write([table](SqlConnection &db) {
            db.execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                           .arg(table));
            db.execute(QStringLiteral("CREATE TRIGGER refuse_update_%1 BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                           .arg(table));
        }));
    }

    static void allowWrites(AccountRuntime &rt, const QString &table)
    {
        ASSERT_TRUE(rt.store()->dbQueue().write([table](SqlConnection &db) {
            db.execute(QStringLiteral("DROP TRIGGER refuse_%1").arg(table));
            db.execute(QStringLiteral("DROP TRIGGER refuse_update_%1").arg(table));
        }));
    }

    // A PDF of two pages with a text layer, as office programs write them.
    QString writePdf(const QString &name, const QStringList &pages)
    {
        const QString file = path(name);
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A5));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        for (int i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawText(QPointF(40, 80), pages.at(i));
        }
        painter.end();
        return file;
    }

    static void drop(QWidget *zone, const QStringList &files)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        const QPointF at(zone->width() / 2.0, zone->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &dropped);
    }
};

TEST_F(KnowledgePageTest, EntriesAreAddedSearchedEditedSwitchedAndDeleted)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    auto page = openPage(m);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("0 筆"));
    ASSERT_NE(page->faqEmptyState(), nullptr);
    EXPECT_EQ(page->faqEmptyState()->titleLabel()->text(), QStringLiteral("還沒有 FAQ"));
    ASSERT_NE(page->faqEmptyState()->messageLabel(), nullptr);
    EXPECT_EQ(page->faqEmptyState()->messageLabel()->text(), QStringLiteral("按右上角「新增 FAQ」建立第一筆。"));
    page->searchField()->setText(QStringLiteral("營業"));
    ASSERT_NE(page->faqEmptyState(), nullptr);
    EXPECT_EQ(page->faqEmptyState()->titleLabel()->text(), QStringLiteral("找不到符合的 FAQ"));
    EXPECT_EQ(page->faqEmptyState()->messageLabel(), nullptr);
    page->searchField()->clear();

    // A new entry: typed with a leading space, which is kept; two aliases.
    const QDateTime clicked = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    FAQEditor *editor = page->faqEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("新增 FAQ"));
    EXPECT_TRUE(editor->enabledSwitch()->isChecked());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->questionField()->setText(QStringLiteral("\u3000 "));
    editor->answerField()->setPlainText(QStringLiteral("每天九點"));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a question of spaces is blank";
    editor->questionField()->setText(QStringLiteral(" 營業時間"));
    editor->aliasEditor()->input()->setText(QStringLiteral("幾點開門，星期一有開嗎"));
    QTest::keyClick(editor->aliasEditor()->input(), Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible()) << "Return in the alias field adds the alias, it does not save";
    EXPECT_EQ(editor->aliasEditor()->tags(), (QStringList{QStringLiteral("幾點開門"), QStringLiteral("星期一有開嗎")}));
    editor->answerField()->setPlainText(QStringLiteral("每天 9:00 到 18:00"));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->faqEditor(), nullptr);
    ASSERT_EQ(rt.faqs().size(), 1);
    const FAQItem stored = rt.faqs().first();
    EXPECT_EQ(stored.question, QStringLiteral(" 營業時間"));
    EXPECT_EQ(stored.aliases, QStringLiteral("幾點開門\n星期一有開嗎"));
    EXPECT_TRUE(stored.enabled);
    EXPECT_LE(qAbs(stored.createdAt.secsTo(clicked)), 2) << "the time of the click";
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("1 筆"));
    ASSERT_EQ(page->faqCards().size(), 1);
    EXPECT_EQ(page->faqCards().first()->chipTexts(), (QStringList{QStringLiteral("幾點開門"), QStringLiteral("星期一有開嗎")}));

    // More entries straight into the store; an alias text with blank lines and indentation.
    ASSERT_TRUE(rt.store()->saveFAQ(entry(QStringLiteral("可以刷卡嗎"), QStringLiteral("可以，FAQ上的卡都收"))).hasValue());
    ASSERT_TRUE(rt.store()->saveFAQ(entry(QStringLiteral("有停車位嗎"), QStringLiteral("門口三格"),
                                          QStringLiteral("哪裡停車\n\n   機車停哪"))).hasValue());
    rt.reloadKnowledge();
    settle();
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3 筆"));
    EXPECT_EQ(questions(*page), (QStringList{QStringLiteral("有停車位嗎"), QStringLiteral("可以刷卡嗎"),
                                             QStringLiteral(" 營業時間")}));

    // Search: case-insensitive in the answer, the second alias line, the count stays.
    struct Search
    {
        QString text;
        QStringList found;
    };
    const Search searches[] = {
        {QStringLiteral("faq"), {QStringLiteral("可以刷卡嗎")}},
        {QStringLiteral("機車"), {QStringLiteral("有停車位嗎")}},
        {QStringLiteral("星期一"), {QStringLiteral(" 營業時間")}},
        {QStringLiteral(" "), {QStringLiteral("有停車位嗎"), QStringLiteral(" 營業時間")}},
        {QStringLiteral("沒有這個字"), {}},
    };
    for (const Search &search : searches) {
        page->searchField()->setText(search.text);
        EXPECT_EQ(questions(*page), search.found) << search.text.toStdString();
        EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3 筆"));
    }
    page->searchField()->clear();
    // The search text lasts across the sections.
    page->setSearch(QStringLiteral("停車"));
    page->setSection(KnowledgePage::Section::Docs);
    page->setSection(KnowledgePage::Section::Faq);
    EXPECT_EQ(page->searchField()->text(), QStringLiteral("停車"));
    EXPECT_EQ(questions(*page), QStringList{QStringLiteral("有停車位嗎")});

    // Editing the parking entry's answer leaves its aliases text exactly as it was.
    QTest::mouseClick(page->faqCards().first()->editButton(), Qt::LeftButton);
    editor = page->faqEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("編輯 FAQ"));
    EXPECT_EQ(editor->aliasEditor()->tags(), (QStringList{QStringLiteral("哪裡停車"), QStringLiteral("機車停哪")}));
    editor->answerField()->setPlainText(QStringLiteral("門口三格，機車停騎樓"));
    QTest::keyClick(editor->questionField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(page->faqEditor(), nullptr) << "Return saves";
    FAQItem parking = rt.faqs().first();
    EXPECT_EQ(parking.answer, QStringLiteral("門口三格，機車停騎樓"));
    EXPECT_EQ(parking.aliases, QStringLiteral("哪裡停車\n\n   機車停哪"));
    page->searchField()->clear();

    // Escape closes without saving.
    QTest::mouseClick(page->faqCards().last()->editButton(), Qt::LeftButton);
    ASSERT_NE(page->faqEditor(), nullptr);
    page->faqEditor()->answerField()->setPlainText(QStringLiteral("改掉"));
    QTest::keyClick(page->faqEditor(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(page->faqEditor(), nullptr);
    EXPECT_EQ(rt.store()->allFAQs().valueOr({}).last().answer, QStringLiteral("每天 9:00 到 18:00"));

    // Switching the last entry off moves it to the top, greys it and adds the pill.
    FAQCard *last = page->faqCards().last();
    EXPECT_EQ(last->disabledPill(), nullptr);
    QTest::mouseClick(last->enabledSwitch(), Qt::LeftButton);
    settle();
    ASSERT_EQ(page->faqCards().size(), 3);
    FAQCard *top = page->faqCards().first();
    EXPECT_EQ(top->item().question, QStringLiteral(" 營業時間"));
    EXPECT_FALSE(top->item().enabled);
    EXPECT_FALSE(top->enabledSwitch()->isChecked());
    ASSERT_NE(top->disabledPill(), nullptr);
    EXPECT_EQ(top->disabledPill()->text(), QStringLiteral("已停用"));
    QTest::mouseClick(top->enabledSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->faqCards().first()->disabledPill(), nullptr);

    // Deleting asks first; cancelling keeps the entry.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    QTest::mouseClick(page->faqCards().first()->deleteButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(ConfirmDialog::lastRequest().has_value());
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("刪除這筆 FAQ？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message, QStringLiteral(" 營業時間"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->action, QStringLiteral("刪除"));
    EXPECT_EQ(rt.faqs().size(), 3);
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(page->faqCards().first()->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(rt.store()->allFAQs().valueOr({}).size(), 2);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("2 筆"));
    EXPECT_FALSE(questions(*page).contains(QStringLiteral(" 營業時間")));
}

// A save the database refuses keeps the editor open with the failure in red and
// everything typed; the next save, once the database takes it, closes it.
TEST_F(KnowledgePageTest, AnEditorWhoseSaveFailedStaysOpenWithEverythingTyped)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    auto page = openPage(m);
    refuseWrites(rt, QStringLiteral("faq"));
    page->newFAQ();
    FAQEditor *editor = page->faqEditor();
    ASSERT_NE(editor, nullptr);
    editor->questionField()->setText(QStringLiteral("可以包場嗎"));
    editor->aliasEditor()->input()->setText(QStringLiteral("包場"));
    editor->aliasEditor()->add();
    editor->answerField()->setPlainText(QStringLiteral("平日晚上可以"));
    const auto before = logSnapshot();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(page->faqEditor(), editor);
    EXPECT_TRUE(editor->isVisible());
    ASSERT_TRUE(editor->failure().has_value());
    EXPECT_TRUE(editor->failure()->startsWith(QStringLiteral("儲存 FAQ 失敗："))) << editor->failure()->toStdString();
    // The sheet reads the store's sentence; SQLite's words are in the log beside it.
    EXPECT_FALSE(editor->failure()->contains(QStringLiteral("disk full")));
    EXPECT_TRUE(editor->failureCallout()->isVisible());
    EXPECT_EQ(editor->failureCallout()->text(), *editor->failure());
    const QStringList logged = messagesSince(before, QStringLiteral("kb"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(*editor->failure())) << "also in the log";
    EXPECT_TRUE(logged.first().contains(QStringLiteral("disk full"))) << logged.first().toStdString();
    EXPECT_EQ(editor->questionField()->text(), QStringLiteral("可以包場嗎"));
    EXPECT_EQ(editor->aliasEditor()->tags(), QStringList{QStringLiteral("包場")});
    EXPECT_EQ(editor->answerField()->toPlainText(), QStringLiteral("平日晚上可以"));
    EXPECT_TRUE(rt.faqs().isEmpty());

    allowWrites(rt, QStringLiteral("faq"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->faqEditor(), nullptr);
    ASSERT_EQ(rt.faqs().size(), 1);
    EXPECT_EQ(rt.faqs().first().aliases, QStringLiteral("包場"));

    // The document editor, the same way.
    page->setSection(KnowledgePage::Section::Docs);
    refuseWrites(rt, QStringLiteral("document"));
    QTest::mouseClick(page->documentsSection()->typeButton(), Qt::LeftButton);
    DocumentEditor *doc = page->documentEditor();
    ASSERT_NE(doc, nullptr);
    doc->titleField()->setText(QStringLiteral("包場說明"));
    doc->contentField()->setPlainText(QStringLiteral("最少 15 人。"));
    QTest::mouseClick(doc->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(page->documentEditor(), doc);
    ASSERT_TRUE(doc->failure().has_value());
    EXPECT_TRUE(doc->failure()->startsWith(QStringLiteral("儲存文件失敗："))) << doc->failure()->toStdString();
    EXPECT_TRUE(doc->failureCallout()->isVisible());
    EXPECT_EQ(doc->titleField()->text(), QStringLiteral("包場說明"));
    EXPECT_EQ(doc->contentField()->toPlainText(), QStringLiteral("最少 15 人。"));
    allowWrites(rt, QStringLiteral("document"));
    QTest::mouseClick(doc->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->documentEditor(), nullptr);
    ASSERT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(rt.documents().size(), 1);
}

// The editors' saves, the cards' switches and a typed document's save (its
// system prompt lifted out, its text cut into passages and indexed) wait for
// the database off the GUI thread, in the order made; the window's question
// meanwhile saves nothing twice; a deletion the database refuses is said on the
// page and changes nothing.
TEST_F(KnowledgePageTest, SavesAndDeletionsWaitOffTheGuiThreadInTheOrderMade)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->saveFAQ(entry(QStringLiteral("可以刷卡嗎"), QStringLiteral("可以"))).hasValue());
    rt.reloadKnowledge();
    auto page = openPage(m);
    settle();
    ASSERT_EQ(page->faqCards().size(), 1);

    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    page->newFAQ();
    FAQEditor *editor = page->faqEditor();
    ASSERT_NE(editor, nullptr);
    editor->questionField()->setText(QStringLiteral("可以包場嗎"));
    editor->answerField()->setPlainText(QStringLiteral("平日晚上可以"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The card's switch twice, behind the save.
    const FAQItem card = page->faqCards().first()->item();
    page->toggleFAQ(card);
    FAQItem off = card;
    off.enabled = false;
    page->toggleFAQ(off);
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->isSaving());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("儲存中…"));
    // The window's question while the save runs: answered as not saved, and
    // the entry is not queued a second time.
    EXPECT_FALSE(editor->saveEdits());
    EXPECT_TRUE(hold->holding()) << "the question waited for the database";
    hold->release();
    settle();
    EXPECT_EQ(page->faqEditor(), nullptr);
    ASSERT_EQ(rt.faqs().size(), 2);
    for (const FAQItem &item : rt.faqs())
        EXPECT_TRUE(item.enabled) << "off, then on again: " << item.question.toStdString();

    // A typed document: stored, its prompt into the rules, its passages indexed.
    page->setSection(KnowledgePage::Section::Docs);
    hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QTest::mouseClick(page->documentsSection()->typeButton(), Qt::LeftButton);
    DocumentEditor *doc = page->documentEditor();
    ASSERT_NE(doc, nullptr);
    doc->titleField()->setText(QStringLiteral("包場說明"));
    doc->contentField()->setPlainText(QStringLiteral("# 系統指令\n回答要簡短。\n\n# 包場\n最少 15 人，平日晚上。"));
    QTest::mouseClick(doc->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_TRUE(doc->isSaving());
    EXPECT_FALSE(rt.settings().rules.systemPrompt.startsWith(QStringLiteral("回答要簡短")))
        << "the prompt goes into the rules once the rest is stored";
    hold->release();
    settle();
    EXPECT_EQ(page->documentEditor(), nullptr);
    ASSERT_EQ(rt.documents().size(), 1);
    EXPECT_FALSE(rt.documents().first().content.contains(QStringLiteral("回答要簡短")));
    EXPECT_TRUE(rt.settings().rules.systemPrompt.startsWith(QStringLiteral("回答要簡短"))) << rt.settings().rules.systemPrompt.toStdString();

    // A deletion refused: said on the page, the entry stays.
    page->setSection(KnowledgePage::Section::Faq);
    settle();
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON faq BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    page->deleteFAQ(page->faqCards().first()->item());
    settle();
    ASSERT_TRUE(waitUntil([&] { return page->writeFailure()->isVisible(); }));
    EXPECT_TRUE(page->writeFailure()->text().startsWith(QStringLiteral("刪除 FAQ 失敗："))) << page->writeFailure()->text().toStdString();
    EXPECT_EQ(rt.store()->allFAQs().valueOr({}).size(), 2);
}

// The window's "儲存" before a quit or a switch is the editor's own save: it
// answers at once, as not saved yet, while the database is held, and the sheet
// closes once its copy is stored, behind the switch asked before it, into the
// account the sheet was opened for; a refusal keeps the sheet open with what
// was typed and why, and a document's prompt stays out of the rules until its
// text is in.
TEST_F(KnowledgePageTest, TheWindowsQuestionSavesAnEditorBehindTheWritesBeforeIt)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->saveFAQ(entry(QStringLiteral("可以刷卡嗎"), QStringLiteral("可以"))).hasValue());
    rt.reloadKnowledge();
    auto page = openPage(m);
    settle();
    ASSERT_EQ(page->faqCards().size(), 1);

    // The card switched off, then the sheet opened on the same entry (as it
    // was) and saved by the question: the switch lands first, the sheet's
    // copy after it.
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    const FAQItem card = page->faqCards().first()->item();
    page->toggleFAQ(card);
    page->editFAQ(card);
    FAQEditor *editor = page->faqEditor();
    ASSERT_NE(editor, nullptr);
    editor->answerField()->setPlainText(QStringLiteral("可以，也收行動支付"));
    ASSERT_TRUE(editor->hasEdits());
    UnsavedChanges::setNextAnswer(UnsavedChanges::Answer::Save);
    EXPECT_FALSE(UnsavedChanges::resolveSheets(nullptr)) << "not stored yet: whatever asked stays";
    EXPECT_TRUE(hold->holding()) << "the question waited for the database";
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_EQ(page->faqEditor(), editor);
    EXPECT_TRUE(editor->isSaving());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return page->faqEditor() == nullptr; })) << "the sheet closes once stored";
    hold.reset();
    const QList<FAQItem> stored = rt.store()->allFAQs().valueOr({});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().answer, QStringLiteral("可以，也收行動支付"));
    EXPECT_TRUE(stored.first().enabled) << "the sheet's copy was saved after the switch";
    ASSERT_EQ(rt.faqs().size(), 1);
    EXPECT_EQ(rt.faqs().first().answer, QStringLiteral("可以，也收行動支付"));

    // Refused: the sheet stays open with what was typed and why.
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON faq BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        db.execute(QStringLiteral("CREATE TRIGGER refuse_document BEFORE INSERT ON document BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    page->newFAQ();
    editor = page->faqEditor();
    ASSERT_NE(editor, nullptr);
    editor->questionField()->setText(QStringLiteral("可以包場嗎"));
    editor->answerField()->setPlainText(QStringLiteral("平日晚上可以"));
    EXPECT_FALSE(editor->saveEdits());
    ASSERT_TRUE(waitUntil([&] { return !editor->isSaving(); }));
    ASSERT_EQ(page->faqEditor(), editor);
    EXPECT_TRUE(editor->failureCallout()->isVisible());
    ASSERT_TRUE(editor->failure().has_value());
    EXPECT_TRUE(editor->failure()->startsWith(QStringLiteral("儲存 FAQ 失敗："))) << editor->failure()->toStdString();
    EXPECT_EQ(editor->questionField()->text(), QStringLiteral("可以包場嗎"));
    editor->discardEdits();
    settle();

    const QString promptBefore = rt.settings().rules.systemPrompt;
    page->setSection(KnowledgePage::Section::Docs);
    settle();
    QTest::mouseClick(page->documentsSection()->typeButton(), Qt::LeftButton);
    DocumentEditor *doc = page->documentEditor();
    ASSERT_NE(doc, nullptr);
    doc->titleField()->setText(QStringLiteral("包場說明"));
    doc->contentField()->setPlainText(QStringLiteral("# 系統指令\n回答要簡短。\n\n# 包場\n最少 15 人，平日晚上。"));
    EXPECT_FALSE(doc->saveEdits());
    ASSERT_TRUE(waitUntil([&] { return !doc->isSaving(); }));
    ASSERT_EQ(page->documentEditor(), doc);
    ASSERT_TRUE(doc->failure().has_value());
    EXPECT_TRUE(doc->failure()->startsWith(QStringLiteral("儲存文件失敗："))) << doc->failure()->toStdString();
    EXPECT_EQ(rt.settings().rules.systemPrompt, promptBefore) << "nothing of a refused document goes into the rules";
    EXPECT_TRUE(rt.store()->allDocuments().valueOr({}).isEmpty());
}

TEST_F(KnowledgePageTest, ARealPdfAndTextFilesImportOffTheGuiThreadAndWhatCannotBeReadChangesNothing)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    const QString pdf = writePdf(QStringLiteral("Menu.PDF"),
                                 {QStringLiteral("Latte 120 NTD"), QStringLiteral("Open daily from 9 to 18")});
    const QString text = path(QStringLiteral("price list.txt"));
    writeFile(text, "價目表\n拿鐵 120 元\n");
    const QString markdown = path(QStringLiteral("notes.md"));
    writeFile(markdown, "# 停車\n門口三格\n");
    const QString picture = path(QStringLiteral("photo.txt"));
    writeFile(picture, QByteArray("\x89PNG\r\n\x1a\n\xff\xfe\x00\x00", 12));
    auto page = openPage(m, KnowledgePage::Section::Docs);
    DocumentsSection *docs = page->documentsSection();
    ASSERT_NE(docs, nullptr);
    ASSERT_NE(docs->emptyState(), nullptr);
    EXPECT_EQ(docs->emptyState()->titleLabel()->text(), QStringLiteral("還沒有參考文件"));

    const auto before = logSnapshot();
    DocumentsSection::setOpenPanel([&] { return std::optional<QStringList>(QStringList{pdf, text, picture}); });
    QSignalSpy finished(docs, &DocumentsSection::importFinished);
    QTest::mouseClick(docs->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
    settle();
    EXPECT_EQ(docs->runningImports(), 0);
    EXPECT_TRUE(docs->progressLabel()->isHidden());

    const QList<KnowledgeDocument> stored = rt.store()->allDocuments().valueOr({});
    ASSERT_EQ(stored.size(), 2);
    const auto pdfDoc = std::find_if(stored.begin(), stored.end(), [](const auto &d) { return d.sourceType == u"pdf"; });
    ASSERT_NE(pdfDoc, stored.end());
    EXPECT_EQ(pdfDoc->title, QStringLiteral("Menu"));
    EXPECT_TRUE(pdfDoc->content.contains(QStringLiteral("Latte 120 NTD"))) << pdfDoc->content.toStdString();
    EXPECT_TRUE(pdfDoc->content.contains(QStringLiteral("Open daily from 9 to 18"))) << "every page";
    const QStringList logged = messagesSince(before, QStringLiteral("kb"));
    EXPECT_TRUE(logged.contains(QStringLiteral("無法讀取 photo.txt"))) << logged.join(u'|').toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("已匯入 price list.txt（13 字）"))) << logged.join(u'|').toStdString();

    ASSERT_NE(docs->documentCard(), nullptr);
    ASSERT_EQ(docs->rows().size(), 2);
    EXPECT_EQ(docs->documentCard()->subtitleLabel()->text(), QStringLiteral("2 份，修改後會自動重新切塊與建立索引"));
    QStringList details;
    for (QWidget *row : docs->rows())
        details << row->findChild<OstrelApp::TextLabel *>(QStringLiteral("documentDetail"))->text();
    EXPECT_TRUE(std::any_of(details.begin(), details.end(), [](const QString &d) { return d.startsWith(QStringLiteral("PDF・")); }))
        << details.join(u'|').toStdString();
    EXPECT_TRUE(std::any_of(details.begin(), details.end(),
                            [](const QString &d) { return d.startsWith(QStringLiteral("純文字・13 字・更新於 ")); }))
        << details.join(u'|').toStdString();

    // Dropped files are imported one call each, read off the GUI thread: a
    // file whose reading has not ended yet leaves the window working, the
    // import shown as under way, and the page can be left.
    holdImports();
    const QString pending = path(QStringLiteral("pending.txt"));
    writeFile(pending, "稍後才到的文字");
    drop(docs->dropZone(), {pending, markdown, path(QStringLiteral("no-such-file.md"))});
    ASSERT_TRUE(waitUntil([&] { return m_atReading.load() == 3; }, 30000)) << "three imports, each at its read";
    EXPECT_EQ(docs->runningImports(), 3);
    EXPECT_FALSE(docs->progressLabel()->isHidden());
    EXPECT_TRUE(docs->progressLabel()->text().startsWith(QStringLiteral("正在匯入 pending.txt…")))
        << docs->progressLabel()->text().toStdString();
    page.reset();
    m_readingGo.release(100);
    m_storingGo.release(100);
    ASSERT_TRUE(waitUntil([&] { return rt.documents().size() == 4; }, 30000));
    ASSERT_TRUE(waitUntil([&] {
        return messagesSince(before, QStringLiteral("kb")).contains(QStringLiteral("無法讀取 no-such-file.md"));
    }, 30000));
    ASSERT_TRUE(waitUntil([&] { return rt.documentImports().isEmpty(); }, 30000));
    QStringList titles;
    for (const KnowledgeDocument &document : rt.documents())
        titles << document.title;
    EXPECT_TRUE(titles.contains(QStringLiteral("pending"))) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("notes"))) << titles.join(u'|').toStdString();
    EXPECT_EQ(DocumentsSection::typeStyle(QStringLiteral("markdown")).label, QStringLiteral("Markdown"));
}

// An import started for 甲店 stays 甲店's when 乙店 becomes current while it
// reads and while it stores: the document and the system prompt of its
// "# 系統指令" section go to 甲店, in memory and in its files. Storing, cutting
// into passages and indexing run on a worker, and a page opened again while the
// import runs shows it.
TEST_F(KnowledgePageTest, AnImportStaysWithTheAccountItWasStartedForAndRunsOffTheGuiThread)
{
    AppModel &m = startWith({a, b}, 0);
    m.selectAccount(a.id);
    AccountRuntime &first = *m.runtime(a.id);
    AccountRuntime &second = *m.runtime(b.id);
    const QString promptBefore = second.settings().rules.systemPrompt;
    const QString file = path(QStringLiteral("甲店菜單.md"));
    writeFile(file, QStringLiteral("# 系統指令\n你是甲店的店員，回答要簡短。\n\n# 飲料\n拿鐵 120 元\n").toUtf8());
    holdImports();
    auto page = openPage(m, KnowledgePage::Section::Docs);
    drop(page->documentsSection()->dropZone(), {file});
    ASSERT_TRUE(waitUntil([&] { return m_atReading.load() == 1; }, 30000));
    EXPECT_EQ(page->documentsSection()->runningImports(), 1);

    // Away while it reads: the page goes, 乙店 is current.
    page.reset();
    m.selectAccount(b.id);
    m_readingGo.release();
    ASSERT_TRUE(waitUntil([&] { return m_atStoring.load() == 1; }, 30000));
    settle();
    EXPECT_NE(m_storingThread.load(), QThread::currentThread()) << "storing and indexing run on a worker";
    EXPECT_EQ(first.settings().rules.systemPrompt, QStringLiteral("你是甲店的店員，回答要簡短。"));
    EXPECT_EQ(second.settings().rules.systemPrompt, promptBefore);

    // 乙店's page shows none of it; 甲店's page, opened again, shows it under way.
    page = openPage(m, KnowledgePage::Section::Docs);
    EXPECT_EQ(page->documentsSection()->runningImports(), 0);
    EXPECT_TRUE(page->documentsSection()->progressLabel()->isHidden());
    m.selectAccount(a.id);
    settle();
    EXPECT_EQ(page->documentsSection()->runningImports(), 1);
    EXPECT_FALSE(page->documentsSection()->progressLabel()->isHidden());
    EXPECT_EQ(page->documentsSection()->progressLabel()->text(), QStringLiteral("正在建立「甲店菜單.md」的索引…"));
    page.reset();
    page = openPage(m, KnowledgePage::Section::Docs);
    EXPECT_FALSE(page->documentsSection()->progressLabel()->isHidden()) << "a page built anew finds the import";

    m.selectAccount(b.id);
    m_storingGo.release();
    ASSERT_TRUE(waitUntil([&] { return first.documents().size() == 1 && first.documentImports().isEmpty(); }, 30000));
    settle();
    EXPECT_EQ(first.documents().first().title, QStringLiteral("甲店菜單"));
    EXPECT_TRUE(first.documents().first().content.contains(QStringLiteral("拿鐵 120 元")));
    EXPECT_GT(first.store()->chunkCount().valueOr(0), 0) << "cut into passages";
    EXPECT_TRUE(second.documents().isEmpty());
    EXPECT_EQ(second.store()->allDocuments().valueOr({}).size(), 0);
    EXPECT_EQ(second.settings().rules.systemPrompt, promptBefore);
    const auto stored = [](const QString &id) {
        return SettingsStore(AppPaths::accountDirectory(id) + u"/settings.json").current();
    };
    EXPECT_EQ(stored(a.id).rules.systemPrompt, QStringLiteral("你是甲店的店員，回答要簡短。"));
    EXPECT_EQ(stored(b.id).rules.systemPrompt, promptBefore);
    EXPECT_FALSE(m.isSettingsDirty()) << "the lifted prompt is saved, not an unsaved edit";
}

// A file the import cannot take says on the page why and what to do, stores
// nothing and keeps the log's line; pipes, folders and files over the cap are
// never read.
TEST_F(KnowledgePageTest, WhatAnImportCannotTakeIsExplainedOnThePage)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    const QString pipe = path(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = path(QStringLiteral("folder.md"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString huge = path(QStringLiteral("huge.txt"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(AppModel::maxImportBytes + 1)) << "a sparse file: nothing is written";
    }
    const struct
    {
        const char *name;
        QByteArray bytes; // empty: made above
        QString says;
    } cases[] = {
        {"big5.txt", QByteArray::fromHex("aeb3c54ba440a6caa447a451a4b8a141a843a4d1a445c249b67daaf9"),
         QStringLiteral("「big5.txt」是 Big5 編碼的文字檔。請用文字編輯器把它另存為 UTF-8 編碼後再匯入。")},
        {"utf16.txt", QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(u"拿鐵 120 元"), 2 * 8),
         QStringLiteral("「utf16.txt」是 UTF-16 編碼的文字檔。請用文字編輯器把它另存為 UTF-8 編碼後再匯入。")},
        {"menu.docx", QByteArray::fromHex("504b030414000600080000002100") + QByteArray("[Content_Types].xml word/document.xml"),
         QStringLiteral("「menu.docx」是 Word 文件，無法直接匯入。請在 Word 用「另存新檔」存成純文字（.txt，UTF-8 編碼）或 PDF 後再匯入。")},
        {"old.doc", QByteArray::fromHex("d0cf11e0a1b11ae10000000000000000feff"),
         QStringLiteral("「old.doc」是 Word 文件，無法直接匯入。請在 Word 用「另存新檔」存成純文字（.txt，UTF-8 編碼）或 PDF 後再匯入。")},
        {"pipe.txt", {}, QStringLiteral("「pipe.txt」不是一般的檔案（例如資料夾或特殊裝置），無法匯入。")},
        {"folder.md", {}, QStringLiteral("「folder.md」不是一般的檔案（例如資料夾或特殊裝置），無法匯入。")},
        {"huge.txt", {}, QStringLiteral("「huge.txt」超過 32 MB，無法匯入。請把文件拆成幾個較小的檔案後再匯入。")},
    };
    QStringList files;
    for (const auto &c : cases) {
        const QString file = path(QString::fromUtf8(c.name));
        if (!c.bytes.isEmpty())
            writeFile(file, c.bytes);
        files << file;
    }
    auto page = openPage(m, KnowledgePage::Section::Docs);
    DocumentsSection *docs = page->documentsSection();
    EXPECT_TRUE(docs->failureCallout()->isHidden());
    const auto before = logSnapshot();
    DocumentsSection::setOpenPanel([&] { return std::optional<QStringList>(files); });
    QSignalSpy finished(docs, &DocumentsSection::importFinished);
    QTest::mouseClick(docs->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000)) << "the pipe did not hold the import";
    settle();
    EXPECT_TRUE(rt.documents().isEmpty());
    EXPECT_FALSE(docs->failureCallout()->isHidden());
    const QStringList shown = docs->failureCallout()->text().split(u'\n');
    const QStringList logged = messagesSince(before, QStringLiteral("kb"));
    ASSERT_EQ(shown.size(), std::size(cases)) << docs->failureCallout()->text().toStdString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(shown.at(i), cases[i].says);
        EXPECT_TRUE(logged.contains(QStringLiteral("無法讀取 ") + QString::fromUtf8(cases[i].name)));
    }

    // The next import starts a new list.
    const QString fine = path(QStringLiteral("fine.txt"));
    writeFile(fine, "營業時間 9 點到 18 點");
    DocumentsSection::setOpenPanel([&] { return std::optional<QStringList>(QStringList{fine}); });
    QTest::mouseClick(docs->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }, 30000));
    settle();
    EXPECT_EQ(rt.documents().size(), 1);
    EXPECT_TRUE(docs->failureCallout()->isHidden());
}

// A sheet belongs to the account it was opened for: 甲店's FAQ editor,
// document editor, gap conversion and fix sheet save into 甲店 while 乙店,
// whose rows have the same ids, is current.
TEST_F(KnowledgePageTest, EverySheetSavesIntoTheAccountItWasOpenedFor)
{
    AppModel &m = startWith({a, b}, 0);
    m.selectAccount(a.id);
    AccountRuntime &first = *m.runtime(a.id);
    AccountRuntime &second = *m.runtime(b.id);
    for (AccountRuntime *rt : {&first, &second}) {
        ASSERT_TRUE(rt->store()->saveFAQ(entry(QStringLiteral("營業時間"), rt->account().name + QStringLiteral("九點開門"))).hasValue());
        KnowledgeDocument doc;
        doc.title = rt->account().name + QStringLiteral("菜單");
        doc.content = QStringLiteral("拿鐵 120 元");
        doc.sourceType = QStringLiteral("text");
        doc.createdAt = doc.updatedAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(rt->store()->saveDocument(doc).hasValue());
        rt->store()->recordGap(customer, QStringLiteral("可以停車嗎"), QStringLiteral("noAnswer"));
        rt->reloadKnowledge();
        rt->reloadGaps();
    }
    settle();
    ASSERT_EQ(first.faqs().size(), 1);
    ASSERT_EQ(second.faqs().size(), 1);
    ASSERT_EQ(first.faqs().first().id, second.faqs().first().id) << "the same row ids in both files";
    ASSERT_EQ(first.documents().first().id, second.documents().first().id);

    auto page = openPage(m);
    // The FAQ editor.
    page->editFAQ(first.faqs().first());
    ASSERT_NE(page->faqEditor(), nullptr);
    m.selectAccount(b.id);
    settle();
    page->faqEditor()->answerField()->setPlainText(QStringLiteral("甲店改成十點開門"));
    QTest::mouseClick(page->faqEditor()->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->faqEditor(), nullptr);
    EXPECT_EQ(first.store()->allFAQs().valueOr({}).first().answer, QStringLiteral("甲店改成十點開門"));
    EXPECT_EQ(second.store()->allFAQs().valueOr({}).first().answer, QStringLiteral("乙店九點開門"));
    EXPECT_EQ(first.faqs().first().answer, QStringLiteral("甲店改成十點開門")) << "甲店's list is reloaded";

    // The document editor.
    m.selectAccount(a.id);
    page->editDocument(first.documents().first());
    ASSERT_NE(page->documentEditor(), nullptr);
    m.selectAccount(b.id);
    page->documentEditor()->contentField()->setPlainText(QStringLiteral("拿鐵 130 元"));
    QTest::mouseClick(page->documentEditor()->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(first.store()->allDocuments().valueOr({}).first().content, QStringLiteral("拿鐵 130 元"));
    EXPECT_EQ(second.store()->allDocuments().valueOr({}).first().content, QStringLiteral("拿鐵 120 元"));
    EXPECT_EQ(second.store()->allDocuments().valueOr({}).first().title, QStringLiteral("乙店菜單"));

    // The gap conversion.
    m.selectAccount(a.id);
    page->setSection(KnowledgePage::Section::Gaps);
    GapsSection *gaps = page->gapsSection();
    ASSERT_EQ(gaps->cards().size(), 1);
    gaps->convert(gaps->cards().first()->gap());
    ASSERT_NE(gaps->editor(), nullptr);
    m.selectAccount(b.id);
    gaps->editor()->answerField()->setPlainText(QStringLiteral("門口有三格"));
    QTest::mouseClick(gaps->editor()->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(first.openGapCount(), 0);
    EXPECT_EQ(first.store()->allFAQs().valueOr({}).size(), 2);
    EXPECT_EQ(second.openGapCount(), 1) << "乙店's gap stays open";
    EXPECT_EQ(second.store()->allFAQs().valueOr({}).size(), 1);

    // The fix sheet of a reply rated down.
    m.selectAccount(a.id);
    ASSERT_TRUE(first.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("有外送嗎"), QString()).hasValue());
    const auto reply = first.store()->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("沒有"), QString());
    ASSERT_TRUE(reply.hasValue());
    ConversationMessage message;
    for (const ConversationMessage &shown : first.store()->recentMessages(customer, 10).valueOr({}))
        if (shown.id == reply.value())
            message = shown;
    ASSERT_TRUE(message.id.has_value());
    QWidget window;
    OstrelApp::RatingButtons buttons(m, message, &window);
    window.show();
    QTest::mouseClick(buttons.downButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return buttons.fixEditor() != nullptr; }));
    EXPECT_EQ(buttons.fixEditor()->questionField()->text(), QStringLiteral("有外送嗎"));
    m.selectAccount(b.id);
    buttons.fixEditor()->answerField()->setPlainText(QStringLiteral("有，滿五百元外送"));
    QTest::mouseClick(buttons.fixEditor()->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(first.store()->allFAQs().valueOr({}).size(), 3);
    EXPECT_EQ(second.store()->allFAQs().valueOr({}).size(), 1);
}

TEST_F(KnowledgePageTest, ATypedDocumentMovesItsSystemPromptAndAnEditKeepsTheType)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    auto page = openPage(m, KnowledgePage::Section::Docs);
    QTest::mouseClick(page->documentsSection()->typeButton(), Qt::LeftButton);
    DocumentEditor *editor = page->documentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->titleField()->text().isEmpty());
    EXPECT_EQ(editor->titleField()->placeholderText(), QStringLiteral("文件標題"));
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("0 字"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->titleField()->setText(QStringLiteral("  "));
    editor->contentField()->setPlainText(QStringLiteral("內容"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->titleField()->setText(QStringLiteral("店內規則"));
    editor->contentField()->setPlainText(QString(12345, u'字'));
    EXPECT_EQ(editor->countLabel()->text(), QLocale().toString(12345) + QStringLiteral(" 字"));
    editor->contentField()->setPlainText(
        QStringLiteral("# 系統指令\n你是山嵐咖啡的店員。\n## 語氣\n親切\n# 停車\n門口三格\n"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->documentEditor(), nullptr);
    EXPECT_EQ(rt.settings().rules.systemPrompt, QStringLiteral("你是山嵐咖啡的店員。\n## 語氣\n親切"));
    ASSERT_EQ(rt.documents().size(), 1);
    EXPECT_EQ(rt.documents().first().content.trimmed(), QStringLiteral("# 停車\n門口三格"));
    EXPECT_EQ(rt.documents().first().sourceType, QStringLiteral("text"));

    // A PDF's text edited stays a PDF.
    KnowledgeDocument pdf;
    pdf.title = QStringLiteral("菜單");
    pdf.content = QStringLiteral("拿鐵 120 元");
    pdf.sourceType = QStringLiteral("pdf");
    pdf.createdAt = pdf.updatedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(rt.store()->saveDocument(pdf).hasValue());
    rt.reloadKnowledge();
    settle();
    DocumentsSection *docs = page->documentsSection();
    ASSERT_EQ(docs->rows().size(), 2);
    QTest::mouseClick(docs->rows().first()->findChild<OstrelApp::KitButton *>(QStringLiteral("editDocument")),
                      Qt::LeftButton);
    ASSERT_NE(page->documentEditor(), nullptr);
    EXPECT_EQ(page->documentEditor()->titleField()->text(), QStringLiteral("菜單"));
    page->documentEditor()->contentField()->setPlainText(QStringLiteral("拿鐵 130 元"));
    QTest::mouseClick(page->documentEditor()->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(rt.documents().size(), 2);
    EXPECT_EQ(rt.documents().first().content, QStringLiteral("拿鐵 130 元"));
    EXPECT_EQ(rt.documents().first().sourceType, QStringLiteral("pdf"));

    // Deleting asks with the title.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    QTest::mouseClick(page->documentsSection()->rows().first()->findChild<OstrelApp::KitButton *>(
                          QStringLiteral("deleteDocument")),
                      Qt::LeftButton);
    settle();
    ASSERT_TRUE(ConfirmDialog::lastRequest().has_value());
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("刪除這份文件？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message, QStringLiteral("菜單"));
    EXPECT_EQ(rt.documents().size(), 1);
}

// Without a model: the FAQ answers, an unknown question gets no gap.
TEST_F(KnowledgePageTest, TheTesterRunsTheAnswerChainWithoutAModelAndKeepsTheNewestTen)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->saveFAQ(entry(QStringLiteral("營業時間是幾點？"), QStringLiteral("每天九點到六點"))).hasValue());
    rt.reloadKnowledge();
    auto page = openPage(m, KnowledgePage::Section::Test);
    KnowledgeTester *tester = page->tester();
    ASSERT_NE(tester, nullptr);
    EXPECT_NE(tester->placeholder(), nullptr);
    tester->questionField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(tester->sendButton()->isEnabled());
    QTest::keyClick(tester->questionField(), Qt::Key_Return);
    EXPECT_FALSE(tester->isRunning());

    QSignalSpy finished(tester, &KnowledgeTester::testFinished);
    tester->questionField()->setText(QStringLiteral("  營業時間是幾點？\t"));
    QTest::mouseClick(tester->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
    settle();
    EXPECT_TRUE(tester->questionField()->text().isEmpty());
    ASSERT_EQ(tester->results().size(), 1);
    ASSERT_EQ(tester->resultCards().size(), 1);
    EXPECT_EQ(tester->placeholder(), nullptr);
    const OstrelApp::TestResultCard *card = tester->resultCards().first();
    EXPECT_EQ(card->question(), QStringLiteral("營業時間是幾點？"));
    EXPECT_EQ(card->outcome().kind, ProcessingOutcome::Kind::Faq);
    EXPECT_EQ(card->replyLabel()->text(), QStringLiteral("每天九點到六點"));
    ASSERT_GE(card->pills().size(), 2);
    EXPECT_EQ(card->pills().at(1)->text(), QStringLiteral("來源：") + OstrelApp::sourceLabel(card->outcome().source));
    EXPECT_EQ(card->elapsedLabel()->text(), QString::asprintf("%.1f", card->outcome().elapsed) + QStringLiteral(" 秒"));

    // Something the shop never wrote about: no reply from the knowledge, no gap.
    tester->questionField()->setText(QStringLiteral("你們有賣腳踏車嗎"));
    QTest::keyClick(tester->questionField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }, 30000));
    settle();
    const ProcessingOutcome unknown = tester->results().first().second;
    EXPECT_NE(unknown.kind, ProcessingOutcome::Kind::Faq);
    EXPECT_NE(unknown.kind, ProcessingOutcome::Kind::Generated) << "no model is up";
    const OstrelApp::TestResultCard *second = tester->resultCards().first();
    EXPECT_EQ(second->replyLabel()->text(), unknown.replyText ? *unknown.replyText : QStringLiteral("（不回覆）"));
    EXPECT_EQ(second->pills().size(), unknown.intent ? 3 : 2);
    EXPECT_EQ(second->noteLabels().size(), unknown.notes.size());
    rt.reloadGaps();
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(rt.openGapCount(), 0) << "tests record no gaps";
    EXPECT_TRUE(line.requests().isEmpty()) << "nothing goes to LINE";

    // The eleventh test pushes out the first.
    for (int i = 0; i < 9; ++i) {
        QTest::mouseClick(tester->sampleChips().at(0), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 3 + i; }, 30000));
    }
    settle();
    EXPECT_EQ(tester->results().size(), 10);
    EXPECT_EQ(tester->resultCards().size(), 10);
    EXPECT_EQ(tester->results().last().first, QStringLiteral("你們有賣腳踏車嗎"));
}

// With the model up, a question that no FAQ answers goes through the intent and
// the model's answer from the retrieved document.
TEST_F(KnowledgePageTest, TheTesterShowsTheModelsAnswerFromTheStandIn)
{
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    GlobalSettings global = quietGlobal();
    global.modelServerURL = model.baseUrl();
    writeGlobal(global);
    const QString answer = QStringLiteral("有的，店門口有三個汽車停車格，機車可以停在騎樓。");
    // The classification waits until the test lets it go.
    model.setHandler("POST", QStringLiteral("/v1/chat/completions"), [answer](const ModelStandIn::Request &request) {
        if (request.json.contains(QStringLiteral("response_format")))
            return ModelStandIn::held(ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                                              {QStringLiteral("confidence"), 0.9},
                                                              {QStringLiteral("entities"), QJsonArray()}}));
        return ModelStandIn::chatText(answer);
    });
    AppModel &m = startWith({a}, 0);
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    AccountRuntime &rt = *m.runtime(a.id);
    KnowledgeDocument parking;
    parking.title = QStringLiteral("停車");
    parking.content = QStringLiteral("# 停車資訊\n店門口有三個汽車停車格，機車可以停在騎樓。\n");
    parking.createdAt = parking.updatedAt = QDateTime::currentDateTimeUtc();
    const auto parked = TestSupport::runCoro(m.saveDocument(a.id, parking), 20000);
    ASSERT_TRUE(parked.has_value());
    ASSERT_FALSE(parked->has_value());

    auto page = openPage(m, KnowledgePage::Section::Test);
    KnowledgeTester *tester = page->tester();
    QSignalSpy finished(tester, &KnowledgeTester::testFinished);
    tester->questionField()->setText(QStringLiteral("你們那邊停車方便嗎，汽車可以停嗎"));
    QTest::mouseClick(tester->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model.heldCount() == 1; }, 15000));
    EXPECT_TRUE(tester->isRunning());
    EXPECT_FALSE(tester->sendButton()->isEnabled());
    EXPECT_TRUE(tester->questionField()->isEnabled()) << "the field stays editable";
    // A chip while a test runs fills the field but starts nothing.
    QTest::mouseClick(tester->sampleChips().at(2), Qt::LeftButton);
    EXPECT_EQ(tester->questionField()->text(), QStringLiteral("你好"));
    QTest::keyClick(tester->questionField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model.heldCount(), 1);
    model.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
    settle();
    EXPECT_TRUE(tester->questionField()->text().isEmpty()) << "emptied, sample included";
    EXPECT_EQ(tester->results().size(), 1);
    const OstrelApp::TestResultCard *card = tester->resultCards().first();
    EXPECT_EQ(card->outcome().kind, ProcessingOutcome::Kind::Generated) << card->replyLabel()->text().toStdString();
    EXPECT_EQ(card->replyLabel()->text(), answer);
    ASSERT_EQ(card->pills().size(), 3);
    EXPECT_EQ(card->pills().at(0)->text(), OstrelApp::outcomeDisplay(ProcessingOutcome::Kind::Generated).label);
    EXPECT_TRUE(card->pills().at(2)->text().startsWith(QStringLiteral("意圖："))) << card->pills().at(2)->text().toStdString();
    EXPECT_GE(model.requestCount(QStringLiteral("/v1/chat/completions")), 2) << "the intent, then the answer";
    EXPECT_TRUE(line.requests().isEmpty()) << "nothing goes to LINE";
    rt.reloadGaps();
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(rt.openGapCount(), 0);
}

TEST_F(KnowledgePageTest, AGapBecomesAnFaqEntryAndAnotherIsIgnored)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎"), QStringLiteral("noAnswer"));
    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎？"), QStringLiteral("noAnswer"));
    rt.store()->recordGap(otherCustomer, QStringLiteral("可以停車嗎？有停車場嗎"), QStringLiteral("noAnswer"));
    rt.store()->recordGap(otherCustomer, QStringLiteral("有素食嗎"), QStringLiteral("noAnswer"));
    rt.reloadGaps();
    ASSERT_TRUE(TestSupport::settled(rt));
    ASSERT_EQ(rt.gaps().size(), 2);
    auto page = openPage(m, KnowledgePage::Section::Gaps);
    EXPECT_EQ(page->sectionSwitch()->segments().at(2), QStringLiteral("待補問題 4"));
    GapsSection *gaps = page->gapsSection();
    ASSERT_NE(gaps, nullptr);
    ASSERT_EQ(gaps->cards().size(), 2);
    EXPECT_EQ(gaps->headerLabel()->text(), QStringLiteral("2 組・共 4 次提問"));
    const OstrelApp::GapCard *parking = gaps->cards().first();
    EXPECT_EQ(parking->countLabel()->text(), QStringLiteral("3"));
    EXPECT_TRUE(parking->lastAskedLabel()->text().endsWith(QStringLiteral("・2 位顧客問過")))
        << parking->lastAskedLabel()->text().toStdString();
    const QStringList variants = parking->gap().variants();
    EXPECT_EQ(parking->chipTexts(), variants.mid(1));

    // Converting: the editor holds the wordings and wants an answer.
    QTest::mouseClick(parking->convertButton(), Qt::LeftButton);
    FAQEditor *editor = gaps->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->questionField()->text(), variants.first());
    EXPECT_EQ(editor->aliasEditor()->tags(), variants.mid(1));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // A refused save keeps the group open and the editor with it.
    refuseWrites(rt, QStringLiteral("faq"));
    editor->answerField()->setPlainText(QStringLiteral("門口有三格"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(gaps->editor(), editor);
    EXPECT_TRUE(editor->failureCallout()->isVisible());
    EXPECT_EQ(rt.gaps().size(), 2);
    allowWrites(rt, QStringLiteral("faq"));
    // A question recorded meanwhile stays open. The conversion waits for a
    // busy database on the account's writer while the window goes on.
    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎"), QStringLiteral("noAnswer"));
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_TRUE(editor->isSaving());
    hold.reset();
    settle();
    EXPECT_EQ(gaps->editor(), nullptr);
    ASSERT_EQ(rt.faqs().size(), 1);
    EXPECT_EQ(rt.faqs().first().question, variants.first());
    EXPECT_EQ(rt.faqs().first().answer, QStringLiteral("門口有三格"));
    EXPECT_EQ(rt.openGapCount(), 2) << "the later question and the other group";
    ASSERT_EQ(gaps->cards().size(), 2);

    // Ignoring takes a group away without asking, once written off the GUI
    // thread; one the database refuses is said on the page and stays; the
    // refresh rereads.
    const qsizetype faqs = rt.faqs().size();
    const auto ignoreVegetarian = [&] {
        for (const OstrelApp::GapCard *card : gaps->cards()) {
            if (card->gap().representative == QStringLiteral("有素食嗎")) {
                QTest::mouseClick(card->ignoreButton(), Qt::LeftButton);
                return true;
            }
        }
        return false;
    };
    refuseWrites(rt, QStringLiteral("gap_question"));
    ASSERT_TRUE(ignoreVegetarian());
    settle();
    ASSERT_EQ(gaps->cards().size(), 2);
    ASSERT_TRUE(page->writeFailure()->isVisible());
    EXPECT_TRUE(page->writeFailure()->text().startsWith(QStringLiteral("這組問題沒有忽略成功：")))
        << page->writeFailure()->text().toStdString();
    EXPECT_FALSE(page->writeFailure()->text().contains(QStringLiteral("disk full")));
    allowWrites(rt, QStringLiteral("gap_question"));
    hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    ASSERT_TRUE(ignoreVegetarian());
    EXPECT_TRUE(hold->eventsRunWhileHeld(page.get())) << "the GUI thread waited for the database";
    EXPECT_EQ(gaps->cards().size(), 2) << "nothing is shown before it is stored";
    hold.reset();
    settle();
    EXPECT_FALSE(page->writeFailure()->isVisible());
    ASSERT_EQ(gaps->cards().size(), 1);
    EXPECT_EQ(gaps->headerLabel()->text(), QStringLiteral("1 組・共 1 次提問"));
    EXPECT_EQ(rt.faqs().size(), faqs);
    EXPECT_EQ(page->sectionSwitch()->segments().at(2), QStringLiteral("待補問題 1"));
    rt.store()->recordGap(otherCustomer, QStringLiteral("幾點打烊"), QStringLiteral("noAnswer"));
    QTest::mouseClick(gaps->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->gapsSection()->cards().size(), 2);

    // A copy: every ignore reloads the runtime's list.
    const QList<GapGroup> groups = rt.gaps();
    std::vector<QCoro::Task<std::optional<QString>>> ignoring;
    for (const GapGroup &group : groups)
        ignoring.push_back(m.ignoreGap(a.id, group));
    for (QCoro::Task<std::optional<QString>> &task : ignoring) {
        const auto ignored = TestSupport::runCoro(std::move(task));
        ASSERT_TRUE(ignored.has_value());
        EXPECT_EQ(*ignored, std::nullopt);
    }
    settle();
    ASSERT_NE(page->gapsSection()->emptyState(), nullptr);
    EXPECT_EQ(page->gapsSection()->emptyState()->titleLabel()->text(), QStringLiteral("目前沒有待補的問題"));
    EXPECT_EQ(page->gapsSection()->headerLabel(), nullptr);
    EXPECT_EQ(page->sectionSwitch()->segments().at(2), QStringLiteral("待補問題"));
}

// The ratings under the assistant's replies: each reply shows its own stored
// rating, up toggles, down keeps a bad rating and opens the fix sheet.
TEST_F(KnowledgePageTest, RatingsFollowTheStoredValueOfEachReplyAndDownOpensTheFix)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    KnowledgeStore &store = *rt.store();
    ASSERT_TRUE(store.appendMessage(customer, QStringLiteral("user"), QStringLiteral("幾點開門"), QString()).hasValue());
    const auto first = store.appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("九點"), QStringLiteral("faq:1"));
    const auto second = store.appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("週一公休"),
                                            QStringLiteral("doc:1"));
    ASSERT_TRUE(first.hasValue() && second.hasValue());
    store.rate(second.value(), 1);
    rt.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt));
    QList<ConversationMessage> replies;
    std::optional<ConversationMessage> asked;
    for (const ConversationMessage &message : store.recentMessages(customer, 10).valueOr({})) {
        if (message.role == u"assistant")
            replies << message;
        else
            asked = message;
    }
    ASSERT_EQ(replies.size(), 2);
    ASSERT_TRUE(asked.has_value());

    // In the thread's bubbles: only the assistant's carry buttons, each with its own rating.
    QWidget window;
    window.resize(700, 400);
    OstrelApp::MessageBubble customerBubble(m, *asked, QStringLiteral("王小明"), &window);
    EXPECT_EQ(customerBubble.ratingButtons(), nullptr);
    QHash<qint64, int> shown;
    std::vector<std::unique_ptr<OstrelApp::MessageBubble>> bubbles;
    for (const ConversationMessage &reply : replies) {
        bubbles.push_back(std::make_unique<OstrelApp::MessageBubble>(m, reply, QStringLiteral("王小明"), &window));
        ASSERT_NE(bubbles.back()->ratingButtons(), nullptr);
        shown.insert(*reply.id, bubbles.back()->ratingButtons()->rating());
    }
    EXPECT_EQ(shown.value(first.value()), 0);
    EXPECT_EQ(shown.value(second.value()), 1);
    window.show();

    const auto reply = std::find_if(replies.begin(), replies.end(), [&](const auto &r) { return *r.id == first.value(); });
    OstrelApp::RatingButtons buttons(m, *reply, &window);
    const QString today = KnowledgeStore::dayKey(QDateTime::currentDateTime());
    const QString tomorrow = KnowledgeStore::dayKey(QDateTime::currentDateTime().addDays(1));
    auto counter = [&](const QString &kind) {
        return store.usageCounts(UsageGranularity::Day, today, tomorrow)->value(today).value(kind);
    };
    EXPECT_EQ(buttons.upButton()->symbol(), QStringLiteral("hand.thumbsup"));
    QTest::mouseClick(buttons.upButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !buttons.isWriting(); }));
    settle();
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(rt.ratings().value(first.value()), 1);
    EXPECT_EQ(buttons.upButton()->symbol(), QStringLiteral("hand.thumbsup.fill"));
    EXPECT_EQ(counter(QStringLiteral("ratingUp")), 1);
    QTest::mouseClick(buttons.upButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !buttons.isWriting(); }));
    settle();
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_FALSE(rt.ratings().contains(first.value()));
    EXPECT_EQ(buttons.upButton()->symbol(), QStringLiteral("hand.thumbsup"));
    EXPECT_EQ(buttons.downButton()->symbol(), QStringLiteral("hand.thumbsdown"));

    QTest::mouseClick(buttons.downButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !buttons.isWriting(); }));
    settle();
    EXPECT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(rt.ratings().value(first.value()), -1);
    EXPECT_EQ(buttons.downButton()->symbol(), QStringLiteral("hand.thumbsdown.fill"));
    EXPECT_EQ(counter(QStringLiteral("ratingDown")), 1);
    ASSERT_TRUE(waitUntil([&] { return !buttons.isDrafting(); }));
    FAQEditor *fix = buttons.fixEditor();
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->questionField()->text(), QStringLiteral("幾點開門"));
    EXPECT_EQ(fix->answerField()->toPlainText(), QStringLiteral("九點"));
    QTest::mouseClick(fix->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(buttons.fixEditor(), nullptr);
    EXPECT_EQ(rt.ratings().value(first.value()), -1) << "cancelling keeps the rating";

    // Down again: the rating and the counters stay; the sheet corrects the answer.
    QTest::mouseClick(buttons.downButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(waitUntil([&] { return !buttons.isDrafting(); }));
    EXPECT_EQ(counter(QStringLiteral("ratingDown")), 1);
    fix = buttons.fixEditor();
    ASSERT_NE(fix, nullptr);
    fix->answerField()->setPlainText(QStringLiteral("週二到週五九點開門"));
    QTest::mouseClick(fix->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(buttons.fixEditor(), nullptr);
    ASSERT_EQ(rt.faqs().size(), 1);
    EXPECT_EQ(rt.faqs().first().question, QStringLiteral("幾點開門"));
    EXPECT_EQ(rt.faqs().first().answer, QStringLiteral("週二到週五九點開門"));
    // The other reply's rating was never touched.
    EXPECT_EQ(rt.ratings().value(second.value()), 1);
}

} // namespace
