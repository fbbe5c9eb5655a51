// The knowledge operations through the model on a real account database:
// importing text, Markdown and PDF files (the PDFs in data/ were made with
// Ghostscript's ps2pdf from the .ps files beside them; scanned.pdf has no text
// layer), a pasted document that carries the system prompt, FAQ drafts, gaps,
// the test question and usage reports.
#include "JobsFixture.h"

#include "core/ai/SystemPromptExtractor.h"

#include <QThread>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using TestSupport::runCoro;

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
    writeFile(path(QStringLiteral("menu.MD")), "# 菜單\n拿鐵 120 元\n");
    writeFile(path(QStringLiteral("empty.txt")), "  \n\t\n");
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
                                           path(QStringLiteral("fake.pdf"))},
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
    EXPECT_EQ(md->content, QStringLiteral("# 菜單\n拿鐵 120 元\n")) << "stored as read";
    EXPECT_EQ(rt.documents().size(), 2) << "the knowledge is reloaded";

    const QStringList logged = messagesSince(before, QStringLiteral("kb"));
    EXPECT_TRUE(logged.contains(QStringLiteral("已匯入 menu.pdf（%1 字）").arg(pdf->content.size())));
    EXPECT_TRUE(logged.contains(QStringLiteral("已匯入 menu.MD（14 字）")));
    for (const char *name : {"empty.txt", "scanned.pdf", "fake.pdf"})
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
    m.saveDocument(doc);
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
    FAQItem draft = m.faqDraft(first);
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
    EXPECT_EQ(m.faqDraft(answer).question, QStringLiteral("幾點開門"));

    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎"), QStringLiteral("noAnswer"));
    rt.store()->recordGap(customer, QStringLiteral("可以停車嗎？有停車場嗎"), QStringLiteral("noAnswer"));
    rt.reloadGaps();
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
    m.resolveGap(group, filled);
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
    m.saveFAQ(item);
    ASSERT_EQ(rt.faqs().size(), 1);
    line.clearRequests();
    const auto outcome = runCoro(m.testAnswer(QStringLiteral("營業時間")), 30000);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->replyText, QStringLiteral("每天九點到六點"));
    EXPECT_TRUE(line.requests().isEmpty()) << "nothing goes to LINE";

    rt.store()->increment(QStringLiteral("received"), 3, QDateTime::currentDateTime());
    EXPECT_EQ(m.usageReport(UsagePeriod::Today, true), m.usageReport(UsagePeriod::Today, false));
}

} // namespace
