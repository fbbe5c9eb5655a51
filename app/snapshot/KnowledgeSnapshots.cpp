#include "app/snapshot/KnowledgeSnapshots.h"

#include "app/pages/Knowledge/DocumentEditor.h"
#include "app/pages/Knowledge/FAQEditor.h"
#include "app/pages/Knowledge/KnowledgePage.h"
#include "app/pages/Knowledge/KnowledgeTester.h"

#include "core/errors/ErrorText.h"

#include <sqlite3.h>

namespace OstrelApp::SnapshotRenderer {

using namespace Ostrel;

namespace {

constexpr QSize pageSize(1080, 900);

std::unique_ptr<QWidget> pageOn(AppModel &model, KnowledgePage::Section section)
{
    auto page = std::make_unique<KnowledgePage>(model);
    page->setSection(section);
    return page;
}

// A save the database refused, answered at once so the picture shows it.
QCoro::Task<std::optional<QString>> refusedSave(const FAQItem &)
{
    co_return QString(QStringLiteral("儲存 FAQ 失敗：") + Ostrel::ErrorText::store(SQLITE_FULL));
}

// The demonstration shop's sister account: one FAQ entry, nothing else.
void selectSister(AppModel &model)
{
    if (model.runtimes().size() > 1)
        model.selectAccount(model.runtimes().at(1)->accountId());
}

void selectShop(AppModel &model)
{
    if (!model.runtimes().isEmpty())
        model.selectAccount(model.runtimes().first()->accountId());
}

ProcessingOutcome outcome(ProcessingOutcome::Kind kind, std::optional<QString> reply, const QString &source,
                          std::optional<QString> intent, double elapsed, QStringList notes)
{
    ProcessingOutcome made;
    made.kind = kind;
    made.replyText = std::move(reply);
    made.source = source;
    made.intent = std::move(intent);
    made.elapsed = elapsed;
    made.notes = std::move(notes);
    return made;
}

} // namespace

QList<SnapshotImage> knowledgeExtras()
{
    return {
        // Three results as the tester lists them, newest first.
        {QStringLiteral("-knowledge-test.png"), QSize(1080, 1100),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             auto page = std::make_unique<KnowledgePage>(model);
             page->setSection(KnowledgePage::Section::Test);
             if (KnowledgeTester *tester = page->tester()) {
                 tester->addResult(QStringLiteral("可以包場辦生日派對嗎？"),
                                   outcome(ProcessingOutcome::Kind::NoAnswer, std::nullopt, QStringLiteral("noAnswer"),
                                           QStringLiteral("inquiry"), 1.24,
                                           {QStringLiteral("檢索沒有找到相關段落"), QStringLiteral("不回覆，已略過缺口紀錄")}));
                 tester->addResult(QStringLiteral("秋天有什麼限定飲料？價格多少，會賣到什麼時候呢？"),
                                   outcome(ProcessingOutcome::Kind::Generated,
                                           QStringLiteral("秋季限定的桂花拿鐵每杯 170 元，會供應到 11 月底，歡迎趁季節來品嚐 🍂"),
                                           QStringLiteral("doc:2"), QStringLiteral("inquiry"), 2.46, {}));
                 tester->addResult(QStringLiteral("營業時間是幾點？"),
                                   outcome(ProcessingOutcome::Kind::Faq,
                                           QStringLiteral("週二至週五 9:00–18:00，週六日 10:00–20:00，週一公休。"),
                                           QStringLiteral("faq:1"), std::nullopt, 0.04, {}));
             }
             return page;
         }},
        // A sister account: no documents, no gaps, no test yet.
        {QStringLiteral("-knowledge-docs-empty.png"), QSize(1080, 700),
         [](AppModel &model, const QString &) {
             selectSister(model);
             return pageOn(model, KnowledgePage::Section::Docs);
         },
         selectShop},
        {QStringLiteral("-knowledge-gaps-empty.png"), QSize(1080, 560),
         [](AppModel &model, const QString &) {
             selectSister(model);
             return pageOn(model, KnowledgePage::Section::Gaps);
         },
         selectShop},
        // A save the database refused: the sheet stays open with everything typed.
        {QStringLiteral("-knowledge-faq-editor-failed.png"), QSize(FAQEditor::sheetWidth, FAQEditor::sheetHeight),
         [](AppModel &, const QString &) -> std::unique_ptr<QWidget> {
             FAQItem item;
             item.question = QStringLiteral("可以包場辦生日派對嗎？");
             item.aliases = QStringLiteral("可以包場嗎\n生日派對可以借場地嗎");
             item.answer = QStringLiteral("可以，平日晚上 6 點後可包場，最少 15 人，請提前一週預約。");
             item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
             auto editor = std::make_unique<FAQEditor>(item, refusedSave);
             editor->save();
             return editor;
         }},
        {QStringLiteral("-knowledge-document-editor.png"), QSize(DocumentEditor::sheetWidth, DocumentEditor::sheetHeight),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             // The service notes: headings, paragraphs and question-answer pairs
             // (the two others repeat one sample paragraph).
             KnowledgeDocument document;
             for (const KnowledgeDocument &stored : model.current().documents()) {
                 if (stored.sourceType == QStringLiteral("text"))
                     document = stored;
             }
             return std::make_unique<DocumentEditor>(document, DocumentEditor::SaveAction());
         }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
