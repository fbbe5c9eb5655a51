// The knowledge operations through the model on a real account database:
// importing text, Markdown and PDF files (the PDFs in data/ were made with
// Ghostscript's ps2pdf from the .ps files beside them; scanned.pdf has no text
// layer), a pasted document that carries the system prompt, FAQ drafts, gaps
// (one whose FAQ the database refuses), the test question (also across a stop
// of the service, without a processor off the GUI thread, and with the model
// ending under it), usage reports, the login item and the model's smoke test.
#include "JobsFixture.h"
#include "app/model/Settled.h"

#include "core/ai/SystemPromptExtractor.h"
#include "core/platform/LoginItem.h"
#include "core/util/Text.h"
#include "GuiThreadDatabaseWatch.h"
#include "QueueHold.h"
#include "WriterHold.h"
#include "modelstandin/ModelStandIn.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using TestSupport::ModelStandIn;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

const QString customer = QStringLiteral("U55555555555555555555555555555555");

QString fixture(const QString &name)
{
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/data/") + name;
}

class AppModelKnowledgeTest : public TestSupport::JobsFixture
{
};

TEST_F(AppModelKnowledgeTest, ImportsPdfMarkdownAndTextAndReportsWhatCannotBeRead)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    writeFile(path(QStringLiteral("menu.MD")), "# 菜單\n拿鐵 120 元\n蛋糕 🍰\n");
    writeFile(path(QStringLiteral("empty.txt")), "  \n\t\n");
    writeFile(path(QStringLiteral("big5.txt")), "\xB5\xE6\xB3\xE6"); // "菜單" in Big5: no UTF-8 text
    writeFile(path(QStringLiteral("fake.pdf")), "this is no PDF");
    const auto before = logSnapshot();
    QStringList progress;
    QThread *gui = QThread::currentThread();
    auto heard = [&](const QString &file, int done, int pages) {
        EXPECT_EQ(QThread::currentThread(), gui);
        progress << QStringLiteral("%1 %2/%3").arg(file).arg(done).arg(pages);
    };
    EXPECT_TRUE(runCoro(m.importDocuments({fixture(QStringLiteral("menu.pdf")), path(QStringLiteral("menu.MD")),
                                           path(QStringLiteral("empty.txt")), fixture(QStringLiteral("scanned.pdf")),
                                           path(QStringLiteral("fake.pdf")), path(QStringLiteral("big5.txt"))},
                                          heard),
                        30000));
    EXPECT_EQ(progress, (QStringList{QStringLiteral("menu.pdf 1/2"), QStringLiteral("menu.pdf 2/2"),
                                     QStringLiteral("scanned.pdf 1/1")}));

    const QList<KnowledgeDocument> docs = rt.store()->allDocuments().valueOr({});
    ASSERT_EQ(docs.size(), 2);
    const auto pdf = std::find_if(docs.begin(), docs.end(), [](const auto &d) { return d.sourceType == u"pdf"; });
    ASSERT_NE(pdf, docs.end());
    EXPECT_EQ(pdf->title, QStringLiteral("menu"));
    EXPECT_TRUE(pdf->content.contains(QStringLiteral("Latte 120 NTD"))) << pdf->content.toStdString();
    EXPECT_TRUE(pdf->content.contains(QStringLiteral("Open daily from 9 to 18"))) << "every page";
    const auto md = std::find_if(docs.begin(), docs.end(), [](const auto &d) { return d.sourceType == u"markdown"; });
    ASSERT_NE(md, docs.end());
    EXPECT_EQ(md->title, QStringLiteral("menu"));
    EXPECT_EQ(md->content, QStringLiteral("# 菜單\n拿鐵 120 元\n蛋糕 🍰\n")) << "stored as read";
    EXPECT_EQ(rt.documents().size(), 2) << "the knowledge is reloaded";

    const QStringList logged = messagesSince(before, QStringLiteral("kb"));
    EXPECT_TRUE(logged.contains(QStringLiteral("已匯入 menu.pdf（%1 字）").arg(Text::graphemeCount(pdf->content))));
    EXPECT_TRUE(logged.contains(QStringLiteral("已匯入 menu.MD（19 字）"))) << "characters as a reader counts them";
    for (const char *name : {"empty.txt", "scanned.pdf", "fake.pdf", "big5.txt"})
        EXPECT_TRUE(logged.contains(QStringLiteral("無法讀取 ") + QString::fromUtf8(name))) << name;
}

TEST_F(AppModelKnowledgeTest, APastedSystemPromptGoesIntoTheRulesAndAnEmptyRestStoresNothing)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    KnowledgeDocument doc;
    doc.title = QStringLiteral("設定");
    doc.content = QStringLiteral("# ") + SystemPromptExtractor::headingNames().first() + QStringLiteral("\n你是親切的店員。\n");
    const auto before = logSnapshot();
    const auto saved = runCoro(m.saveDocument(a.id, doc));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_EQ(rt.settings().rules.systemPrompt, QStringLiteral("你是親切的店員。"));
    EXPECT_EQ(rt.savedSettings().rules.systemPrompt, QStringLiteral("你是親切的店員。"));
    EXPECT_EQ(rt.settingsStore().current().rules.systemPrompt, QStringLiteral("你是親切的店員。"));
    EXPECT_EQ(messagesSince(before, QStringLiteral("kb")),
              QStringList{QStringLiteral("已從「設定」套用系統指令（8 字）")});
    EXPECT_TRUE(rt.store()->allDocuments().valueOr({}).isEmpty());
}

TEST_F(AppModelKnowledgeTest, DraftsFromAReplyAndFromAGapGroupAndResolvingTheGroup)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    const auto opening = rt.store()->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("歡迎光臨"),
                                                   QStringLiteral("follow"));
    ASSERT_TRUE(opening.hasValue());
    ConversationMessage first;
    first.id = opening.value();
    first.userId = customer;
    first.text = QStringLiteral("歡迎光臨");
    // Read off the GUI thread, while the database is held.
    auto hold = std::make_unique<TestSupport::QueueHold>(*rt.store());
    QCoro::Task<FAQItem> drafting = m.faqDraft(a.id, first);
    EXPECT_TRUE(hold->eventsRunWhileHeld(&m)) << "the GUI thread waited for the database";
    EXPECT_FALSE(drafting.isReady());
    hold.reset();
    const std::optional<FAQItem> drafted = runCoro(std::move(drafting));
    ASSERT_TRUE(drafted.has_value());
    const FAQItem draft = *drafted;
    EXPECT_TRUE(draft.question.isEmpty());
    EXPECT_EQ(draft.answer, QStringLiteral("歡迎光臨"));
    EXPECT_FALSE(draft.id.has_value());

    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("幾點開門"),
                                          QStringLiteral("inbound")).hasValue());
    const auto reply = rt.store()->appendMessage(customer, QStringLiteral("assistant"), QStringLiteral("九點"),
                                                 QStringLiteral("doc:1"));
    ASSERT_TRUE(reply.hasValue());
    ConversationMessage answer = first;
    answer.id = reply.value();
    answer.text = QStringLiteral("九點");
    const std::optional<FAQItem> fromReply = runCoro(m.faqDraft(a.id, answer));
    ASSERT_TRUE(fromReply.has_value());
    EXPECT_EQ(fromReply->question, QStringLiteral("幾點開門"));

    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎"), QStringLiteral("noAnswer"));
    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎？有停車場嗎"), QStringLiteral("noAnswer"));
    rt.reloadGaps();
    ASSERT_TRUE(TestSupport::settled(rt));
    ASSERT_FALSE(rt.gaps().isEmpty());
    const GapGroup group = rt.gaps().first();
    const FAQItem fromGap = m.faqDraft(group);
    const QStringList variants = group.variants();
    ASSERT_FALSE(variants.isEmpty());
    EXPECT_EQ(fromGap.question, variants.first());
    EXPECT_EQ(fromGap.aliases, variants.mid(1).join(u'\n'));
    EXPECT_TRUE(fromGap.answer.isEmpty());

    FAQItem filled = fromGap;
    filled.answer = QStringLiteral("有，門口就有");
    const qsizetype open = rt.gaps().size();

    // An FAQ the database refuses: logged, and the gap stays open.
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_faq BEFORE INSERT ON faq BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }));
    const auto refused = logSnapshot();
    const auto refusal = runCoro(m.resolveGap(a.id, group, filled));
    ASSERT_TRUE(refusal.has_value());
    ASSERT_TRUE(refusal->has_value()) << "the editor hears why";
    EXPECT_TRUE((*refusal)->startsWith(QStringLiteral("儲存 FAQ 失敗："))) << (*refusal)->toStdString();
    EXPECT_FALSE((*refusal)->contains(QStringLiteral("disk full"))) << "SQLite's text is for the log";
    const QStringList errors = messagesSince(refused, QStringLiteral("kb"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("儲存 FAQ 失敗："))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("disk full"))) << errors.first().toStdString();
    EXPECT_EQ(rt.gaps().size(), open);
    EXPECT_TRUE(rt.faqs().isEmpty());
    rt.reloadGaps();
    ASSERT_TRUE(TestSupport::settled(rt));
    EXPECT_EQ(rt.gaps().size(), open) << "nothing was marked in the database";
    ASSERT_TRUE(rt.store()->dbQueue().write([](SqlConnection &db) { db.execute(QStringLiteral("DROP TRIGGER refuse_faq")); }));

    const auto resolved = runCoro(m.resolveGap(a.id, group, filled));
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, std::nullopt);
    // Ended once the lists show it.
    EXPECT_EQ(rt.gaps().size(), open - 1);
    EXPECT_EQ(rt.faqs().size(), 1);
}

TEST_F(AppModelKnowledgeTest, TheTestQuestionIsAnsweredWithTheServiceStoppedAndUsageOfOneAccountEqualsAll)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    FAQItem item;
    item.question = QStringLiteral("營業時間");
    item.answer = QStringLiteral("每天九點到六點");
    item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(runCoro(m.saveFAQ(a.id, item)).has_value());
    ASSERT_TRUE(TestSupport::settled(rt));
    ASSERT_EQ(rt.faqs().size(), 1);
    line.clearRequests();
    const auto outcome = runCoro(m.testAnswer(QStringLiteral("營業時間")), 30000);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->replyText, QStringLiteral("每天九點到六點"));
    EXPECT_TRUE(line.requests().isEmpty()) << "nothing goes to LINE";

    rt.store()->increment(QStringLiteral("received"), 3, QDateTime::currentDateTime());
    QStringList every;
    for (const AccountRuntime *each : m.runtimes())
        every << each->accountId();
    const auto all = runCoro(m.loadUsageReport(UsagePeriod::Today, every));
    const auto one = runCoro(m.loadUsageReport(UsagePeriod::Today, QStringList{a.id}));
    ASSERT_TRUE(all && *all && **all);
    ASSERT_TRUE(one && *one && **one);
    EXPECT_EQ(***all, ***one);
    EXPECT_EQ((***one).total(UsageMetric::Received), std::optional<double>(3));
}

// The test question goes to the running processor; a stop while the model is
// still answering it stops the service but keeps the processor until the
// answer is in.
TEST_F(AppModelKnowledgeTest, AStopDuringTheTestQuestionKeepsTheProcessorUntilItIsAnswered)
{
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    GlobalSettings global = quietGlobal();
    global.modelServerURL = model.baseUrl();
    writeGlobal(global);
    OstrelApp::AppModelOptions options;
    options.timings.processorStopPatience = std::chrono::milliseconds(100);
    AppModel &m = startWith({a}, 1, {}, std::move(options));
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    AccountRuntime &rt = *m.runtime(a.id);
    const QPointer<MessageProcessor> processor = rt.processor();
    ASSERT_TRUE(processor);
    model.queueReply("POST", QStringLiteral("/v1/chat/completions"),
                     ModelStandIn::held(ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                                                {QStringLiteral("confidence"), 0.9},
                                                                {QStringLiteral("entities"), QJsonArray()}})));

    std::optional<ProcessingOutcome> outcome;
    // Named: the coroutine reaches its captures through the closure, which must
    // outlive the coroutine's suspensions.
    auto ask = [&]() -> QCoro::Task<> { outcome = co_await m.testAnswer(QStringLiteral("你們有停車位嗎")); };
    auto asking = ask();
    ASSERT_TRUE(waitUntil([&] { return model.heldCount() == 1; }, 15000));

    ASSERT_TRUE(runCoro(m.stopService(), 15000));
    EXPECT_FALSE(rt.hasProcessor());
    EXPECT_TRUE(processor) << "kept while the answer is under way";
    EXPECT_FALSE(outcome.has_value());

    model.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 15000));
    EXPECT_TRUE(outcome->replyText.has_value()) << "the chain went on after the model's answer";
    EXPECT_TRUE(line.requests().isEmpty()) << "nothing goes to LINE";
    EXPECT_TRUE(waitUntil([&] { return !processor; }, 15000)) << "destroyed once the answer is in";
}

// Without a running processor the test question is answered by a processor of
// its own, built, run and destroyed off the GUI thread: two questions at once
// both get the FAQ's answer, and the GUI thread runs nothing of the account's
// database, journal or settings meanwhile.
TEST_F(AppModelKnowledgeTest, TestQuestionsWithoutAProcessorAreAnsweredFromTheFAQOffTheGuiThread)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_FALSE(rt.hasProcessor());
    FAQItem item;
    item.question = QStringLiteral("營業時間");
    item.answer = QStringLiteral("每天九點到六點");
    item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(runCoro(m.saveFAQ(a.id, item)).has_value());
    ASSERT_TRUE(TestSupport::settled(rt));
    line.clearRequests();

    const TestSupport::GuiThreadDatabaseWatch watch;
    std::optional<ProcessingOutcome> first;
    std::optional<ProcessingOutcome> second;
    auto askFirst = [&]() -> QCoro::Task<> { first = co_await m.testAnswer(QStringLiteral("營業時間")); };
    auto askSecond = [&]() -> QCoro::Task<> { second = co_await m.testAnswer(QStringLiteral("營業時間？")); };
    auto askingFirst = askFirst();
    auto askingSecond = askSecond();
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }, 30000));
    EXPECT_EQ(first->kind, ProcessingOutcome::Kind::Faq);
    EXPECT_EQ(first->replyText, QStringLiteral("每天九點到六點"));
    EXPECT_EQ(second->kind, ProcessingOutcome::Kind::Faq);
    EXPECT_EQ(second->replyText, QStringLiteral("每天九點到六點"));
    EXPECT_TRUE(watch.seen().isEmpty()) << "the GUI thread ran: " << watch.seen().join(u'\n').toStdString();
    EXPECT_TRUE(line.requests().isEmpty()) << "nothing goes to LINE";
    EXPECT_FALSE(rt.hasProcessor()) << "the account still runs none";
}

// The model ends while a test question without a running processor waits for
// the language model, by a quit first or at once: the model's calls fail, the
// answer unwinds on its own thread, and the question's coroutine ends (once
// the GUI thread runs again), holding nothing of the account.
struct ModelEnd
{
    const char *name;
    bool quitFirst;
};

void PrintTo(const ModelEnd &c, std::ostream *os) { *os << c.name; }

class AppModelTestQuestionEndTest : public TestSupport::JobsFixture, public testing::WithParamInterface<ModelEnd>
{
};

TEST_P(AppModelTestQuestionEndTest, TheAnswerWithoutAProcessorEndsWithTheModel)
{
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    GlobalSettings global = quietGlobal();
    global.modelServerURL = model.baseUrl();
    writeGlobal(global);
    AppModel &m = startWith({a}, 0);
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_FALSE(rt.hasProcessor());
    const std::weak_ptr<KnowledgeStore> store = rt.store();
    model.queueReply("POST", QStringLiteral("/v1/chat/completions"),
                     ModelStandIn::held(ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                                                {QStringLiteral("confidence"), 0.9},
                                                                {QStringLiteral("entities"), QJsonArray()}})));

    std::optional<ProcessingOutcome> outcome;
    auto ask = [&]() -> QCoro::Task<> { outcome = co_await m.testAnswer(QStringLiteral("你們有停車位嗎")); };
    auto asking = ask();
    ASSERT_TRUE(waitUntil([&] { return model.heldCount() == 1; }, 15000));

    if (GetParam().quitFirst) {
        ASSERT_TRUE(runCoro(m.shutDown(), 15000));
        EXPECT_TRUE(asking.isReady()) << "the quit waited for the answer";
    }
    destroyModel();
    EXPECT_TRUE(waitUntil([&] { return asking.isReady(); }, 15000)) << "the question's coroutine was left waiting";
    ASSERT_TRUE(outcome.has_value());
    if (!GetParam().quitFirst) {
        EXPECT_FALSE(outcome->replyText.has_value()) << "nobody is answered once the model is gone";
    }
    EXPECT_TRUE(store.expired()) << "nothing keeps the account's database";
    model.releaseAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(line.requests().isEmpty()) << "nothing goes to LINE";
}

INSTANTIATE_TEST_SUITE_P(Ends, AppModelTestQuestionEndTest,
                         testing::Values(ModelEnd{"destroyed", false}, ModelEnd{"quitThenDestroyed", true}),
                         [](const testing::TestParamInfo<ModelEnd> &info) { return std::string(info.param.name); });

// While a test question without a running processor waits for the language
// model, the account changes under it; the answer still comes, sends nothing,
// and leaves the account as the change made it.
struct ChangeDuringTheTestQuestion
{
    const char *name;
    // Started with a service (stopped again before the question) or not.
    bool credentialed;
    std::function<void(AppModel &, const Ostrel::LineAccount &)> change;
    std::function<void(AppModel &, const Ostrel::LineAccount &)> check;
};

void PrintTo(const ChangeDuringTheTestQuestion &c, std::ostream *os) { *os << c.name; }

class AppModelTestQuestionChangeTest : public TestSupport::JobsFixture,
                                       public testing::WithParamInterface<ChangeDuringTheTestQuestion>
{
};

TEST_P(AppModelTestQuestionChangeTest, TheAnswerComesAndSendsNothing)
{
    const ChangeDuringTheTestQuestion &c = GetParam();
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    GlobalSettings global = quietGlobal();
    global.modelServerURL = model.baseUrl();
    writeGlobal(global);
    AppModel &m = startWith({a, b}, c.credentialed ? 1 : 0);
    if (c.credentialed) {
        ASSERT_TRUE(runCoro(m.stopService(), 15000));
    }
    ASSERT_TRUE(waitUntil([&] { return m.ai().availability().isAvailable(); }, 10000));
    ASSERT_EQ(m.currentOrNull(), m.runtime(a.id));
    ASSERT_FALSE(m.runtime(a.id)->hasProcessor());
    model.queueReply("POST", QStringLiteral("/v1/chat/completions"),
                     ModelStandIn::held(ModelStandIn::chatJson({{QStringLiteral("intent"), QStringLiteral("inquiry")},
                                                                {QStringLiteral("confidence"), 0.9},
                                                                {QStringLiteral("entities"), QJsonArray()}})));
    std::optional<ProcessingOutcome> outcome;
    auto ask = [&]() -> QCoro::Task<> { outcome = co_await m.testAnswer(QStringLiteral("你們有停車位嗎")); };
    auto asking = ask();
    ASSERT_TRUE(waitUntil([&] { return model.heldCount() == 1; }, 15000));
    line.clearRequests();

    c.change(m, a);
    EXPECT_FALSE(outcome.has_value()) << "still waiting for the model";
    model.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 15000));
    EXPECT_TRUE(outcome->replyText.has_value()) << "the chain went on after the model's answer";
    // A started service tells the owner about its tunnel; nothing goes to the tester.
    EXPECT_TRUE(line.requestsTo("POST", QStringLiteral("/v2/bot/message/reply")).isEmpty());
    for (const auto &push : line.requestsTo("POST", TestSupport::pushPath))
        EXPECT_FALSE(push.body.contains("test-console")) << push.body.toStdString();
    c.check(m, a);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AppModelTestQuestionChangeTest,
    testing::Values(
        ChangeDuringTheTestQuestion{
            "theServiceStarts", true,
            [](AppModel &m, const Ostrel::LineAccount &acc) {
                ASSERT_TRUE(runCoro(m.startService(), 15000));
                ASSERT_TRUE(waitUntil([&] { return m.runtime(acc.id)->hasProcessor(); }, 15000));
            },
            [](AppModel &m, const Ostrel::LineAccount &acc) {
                EXPECT_TRUE(m.isServiceRunning());
                EXPECT_TRUE(m.runtime(acc.id)->hasProcessor()) << "the account's own processor stays";
            }},
        ChangeDuringTheTestQuestion{
            "theAccountIsDeleted", false,
            [](AppModel &m, const Ostrel::LineAccount &acc) {
                ASSERT_TRUE(runCoro(m.deleteAccount(m.runtime(acc.id)), 15000));
            },
            [](AppModel &m, const Ostrel::LineAccount &acc) { EXPECT_EQ(m.runtime(acc.id), nullptr); }}),
    [](const testing::TestParamInfo<ChangeDuringTheTestQuestion> &info) { return std::string(info.param.name); });

TEST_F(AppModelKnowledgeTest, TheLoginItemSwitchShowsWhatTheSystemHasEvenWhenAChangeFails)
{
    AppModel &m = startWith({a}, 0);
    const QString entry = LoginItem::entryFile();
    ASSERT_TRUE(runCoro(m.setLoginItem(true)));
    EXPECT_TRUE(m.loginItemEnabled());
    EXPECT_EQ(m.loginItemStatus(), QStringLiteral("已啟用"));
    EXPECT_TRUE(QFileInfo::exists(entry));
    ASSERT_TRUE(runCoro(m.setLoginItem(false)));
    EXPECT_FALSE(m.loginItemEnabled());
    EXPECT_EQ(m.loginItemStatus(), QStringLiteral("未註冊"));
    EXPECT_FALSE(QFileInfo::exists(entry));

    // A file where the autostart folder belongs: the change fails and is
    // logged, and the switch falls back to the system's state.
    ASSERT_TRUE(QDir().rmdir(LoginItem::autostartDirectory()));
    writeFile(LoginItem::autostartDirectory(), "not a folder");
    const auto before = logSnapshot();
    ASSERT_TRUE(runCoro(m.setLoginItem(true)));
    const QStringList errors = messagesSince(before, QStringLiteral("app"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("登入項目設定失敗：無法建立自動啟動資料夾 ")))
        << errors.first().toStdString();
    EXPECT_FALSE(m.loginItemEnabled());
    EXPECT_EQ(m.loginItemStatus(), QStringLiteral("未註冊"));
}

// The autostart entry is a file: written off the GUI thread, in the order the
// switch was toggled, the switch showing the last toggle meanwhile and the
// system's state once the last write is done.
TEST_F(AppModelKnowledgeTest, TheLoginItemToggledTwiceEndsInTheLastToggleWrittenOffTheGUIThread)
{
    AppModel &m = startWith({a}, 0);
    const QString entry = LoginItem::entryFile();
    const struct
    {
        bool first;
        bool last;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.last);
        const bool before = QFileInfo::exists(entry);
        const QString statusBefore = m.loginItemStatus();
        std::optional<QCoro::Task<>> first;
        std::optional<QCoro::Task<>> last;
        QStringList seen;
        {
            auto hold = std::make_unique<TestSupport::WriterHold>(m.globalSettingsWriter());
            TestSupport::GuiThreadDatabaseWatch watch;
            first.emplace(m.setLoginItem(c.first));
            EXPECT_EQ(m.loginItemEnabled(), c.first) << "the switch stays where it was put";
            last.emplace(m.setLoginItem(c.last));
            EXPECT_EQ(m.loginItemEnabled(), c.last);
            EXPECT_EQ(QFileInfo::exists(entry), before) << "the entry waits for the writer";
            EXPECT_EQ(m.loginItemStatus(), statusBefore);
            hold.reset();
            ASSERT_TRUE(runCoro(std::move(*first)));
            EXPECT_EQ(m.loginItemEnabled(), c.last) << "an earlier toggle publishes nothing";
            ASSERT_TRUE(runCoro(std::move(*last)));
            seen = watch.seen();
        }
        EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
        EXPECT_EQ(m.loginItemEnabled(), c.last);
        EXPECT_EQ(QFileInfo::exists(entry), c.last);
        EXPECT_EQ(m.loginItemStatus(), c.last ? QStringLiteral("已啟用") : QStringLiteral("未註冊"));
    }
}

TEST_F(AppModelKnowledgeTest, TheModelSmokeTestShowsSecondsWithOneDecimalAndTheTextOrTheFailure)
{
    ModelStandIn model;
    ASSERT_TRUE(model.listen());
    GlobalSettings global = quietGlobal();
    global.modelServerURL = model.baseUrl();
    writeGlobal(global);
    AppModel &m = startWith({a}, 0);
    model.queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::chatText(QStringLiteral("您好，我在")));
    const std::optional<QString> timed = runCoro(m.runModelSmokeTest(), 30000);
    ASSERT_TRUE(timed.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9] 秒：您好，我在$")).match(*timed).hasMatch())
        << timed->toStdString();
    ASSERT_EQ(model.requests(QStringLiteral("/v1/chat/completions")).size(), 1);

    model.queueReply("POST", QStringLiteral("/v1/chat/completions"), ModelStandIn::errorReply(500, QStringLiteral("overloaded")));
    const std::optional<QString> failed = runCoro(m.runModelSmokeTest(), 30000);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->startsWith(QStringLiteral("失敗："))) << failed->toStdString();
    EXPECT_GT(failed->size(), 3) << "with the reason";
}

} // namespace
