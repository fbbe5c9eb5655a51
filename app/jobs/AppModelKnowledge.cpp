// The operations behind the knowledge pages, the knowledge tester, the usage
// page and the system page, on the current account. Failures go to the event
// log; the pages show the reloaded state.

#include "app/jobs/PdfText.h"
#include "app/model/AppModel.h"
#include "core/ai/SystemPromptExtractor.h"
#include "core/platform/LoginItem.h"
#include "core/util/Text.h"
#include "core/util/ThreadHop.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString kbCategory = QStringLiteral("kb");
const QString appCategory = QStringLiteral("app");
const QString testConsoleUser = QStringLiteral("test-console");

struct ReadFile
{
    std::optional<QString> text;
    QString sourceType;
};

// Runs off the GUI thread: a PDF's text layer, or the file as UTF-8 text.
ReadFile readForImport(const QString &path, const PdfText::Progress &progress)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"pdf")
        return {PdfText::extract(path, progress), QStringLiteral("pdf")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QString()};
    // A file in another encoding has no text to offer: it is reported, not
    // stored with its bytes turned into replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(file.readAll());
    if (decoder.hasError())
        return {std::nullopt, QString()};
    return {std::move(text), extension == u"md" ? QStringLiteral("markdown") : QStringLiteral("text")};
}

} // namespace

FAQItem AppModel::faqDraft(const ConversationMessage &message) const
{
    FAQItem item;
    item.answer = message.text;
    if (message.id) {
        if (const AccountRuntime *rt = currentOrNull()) {
            if (const auto previous = rt->store()->precedingUserMessage(*message.id, message.userId))
                item.question = previous->text;
        }
    }
    item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
    return item;
}

FAQItem AppModel::faqDraft(const GapGroup &group) const
{
    FAQItem item;
    const QStringList variants = group.variants();
    item.question = variants.isEmpty() ? group.representative : variants.first();
    item.aliases = variants.mid(1).join(u'\n');
    item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
    return item;
}

std::optional<QString> AppModel::saveFAQ(const FAQItem &item)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return std::nullopt;
    if (auto saved = rt->store()->saveFAQ(item); !saved) {
        const QString failure = QStringLiteral("儲存 FAQ 失敗：") + saved.error().message;
        m_log.error(kbCategory, failure);
        return failure;
    }
    rt->reloadKnowledge();
    return std::nullopt;
}

std::optional<QString> AppModel::saveDocument(const KnowledgeDocument &document)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return std::nullopt;
    KnowledgeDocument doc = document;
    const SystemPromptExtractor::Result split = SystemPromptExtractor::extract(doc.content);
    if (split.systemPrompt) {
        const QString prompt = *split.systemPrompt;
        applyField(*rt, [prompt](AppSettings &s) { s.rules.systemPrompt = prompt; });
        doc.content = split.knowledge;
        m_log.info(kbCategory, QStringLiteral("已從「") + doc.title + QStringLiteral("」套用系統指令（")
                                   + QString::number(Text::graphemeCount(prompt)) + QStringLiteral(" 字）"));
    }
    if (Text::trimmedWhitespace(doc.content).isEmpty())
        return std::nullopt;
    if (auto stored = rt->store()->saveDocument(doc); !stored) {
        const QString failure = QStringLiteral("儲存文件失敗：") + stored.error().message;
        m_log.error(kbCategory, failure);
        return failure;
    }
    rt->reloadKnowledge();
    return std::nullopt;
}

void AppModel::deleteDocument(const KnowledgeDocument &document)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt || !document.id)
        return;
    if (auto deleted = rt->store()->deleteDocument(*document.id); !deleted)
        m_log.error(kbCategory, QStringLiteral("刪除文件失敗：") + deleted.error().message);
    else
        rt->reloadKnowledge();
}

QCoro::Task<> AppModel::importDocuments(QStringList paths, ImportProgress progress)
{
    QPointer<AppModel> self(this);
    for (const QString &path : paths) {
        // The reader's page reports travel to the GUI thread through this
        // object, which outlives the read (the coroutine awaits it).
        QObject relay;
        QObject *to = &relay;
        const QString fileName = QFileInfo(path).fileName();
        PdfText::Progress pages;
        if (progress) {
            pages = [to, progress, fileName](int done, int count) {
                QMetaObject::invokeMethod(to, [progress, fileName, done, count] { progress(fileName, done, count); },
                                          Qt::QueuedConnection);
            };
        }
        // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
        auto work = [path, pages] { return readForImport(path, pages); };
        QFuture<ReadFile> reading = QtConcurrent::run(std::move(work));
        const ReadFile read = co_await reading;
        // A read that was over before the await left its reports queued.
        QCoreApplication::sendPostedEvents(&relay, QEvent::MetaCall);
        if (!self)
            co_return;
        const QFileInfo info(path);
        if (!read.text || Text::trimmedWhitespace(*read.text).isEmpty()) {
            m_log.warning(kbCategory, QStringLiteral("無法讀取 ") + info.fileName());
            continue;
        }
        KnowledgeDocument doc;
        doc.title = info.completeBaseName();
        doc.content = *read.text;
        doc.sourceType = read.sourceType;
        doc.createdAt = doc.updatedAt = QDateTime::currentDateTimeUtc();
        saveDocument(doc);
        m_log.info(kbCategory, QStringLiteral("已匯入 ") + info.fileName() + QStringLiteral("（")
                                   + QString::number(Text::graphemeCount(*read.text)) + QStringLiteral(" 字）"));
    }
}

std::optional<QString> AppModel::resolveGap(const GapGroup &group, const FAQItem &item)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return std::nullopt;
    const auto saved = rt->store()->saveFAQ(item);
    if (!saved) {
        const QString failure = QStringLiteral("儲存 FAQ 失敗：") + saved.error().message;
        m_log.error(kbCategory, failure);
        return failure;
    }
    QList<qint64> ids;
    for (const GapItem &gap : group.items)
        ids << gap.id;
    rt->store()->resolveGaps(ids, QStringLiteral("resolved"), saved.value().id);
    rt->reloadKnowledge();
    rt->reloadGaps();
    return std::nullopt;
}

void AppModel::ignoreGap(const GapGroup &group)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return;
    QList<qint64> ids;
    for (const GapItem &gap : group.items)
        ids << gap.id;
    rt->store()->resolveGaps(ids, QStringLiteral("ignored"), std::nullopt);
    rt->reloadGaps();
}

QCoro::Task<ProcessingOutcome> AppModel::testAnswer(QString question)
{
    QPointer<AccountRuntime> rt(currentOrNull());
    if (!rt)
        co_return ProcessingOutcome{};
    if (ProcessorHost *host = rt->processorHost()) {
        // The host keeps its processor until the answer is in, even across a stop.
        auto ask = [question](MessageProcessor &processor) { return processor.answer(question, testConsoleUser); };
        std::optional<ProcessingOutcome> answered = co_await host->call(std::move(ask));
        if (answered)
            co_return std::move(*answered);
        if (!rt)
            co_return ProcessingOutcome{};
    }
    // No running processor (credentials missing or the service stopped): a
    // temporary one, never started, that sends nothing.
    MessageProcessor::Dependencies deps;
    deps.settings = rt->sharedSettingsStore();
    deps.global = m_globalStore.get();
    deps.store = rt->store();
    deps.retriever = rt->sharedRetriever();
    deps.ai = &m_engine->engine();
    deps.log = &m_log;
    deps.accountName = rt->account().name;
    deps.line = rt->line().get();
    deps.thumbnails = m_thumbnails;
    auto temporary = std::make_unique<MessageProcessor>(deps);
    co_return co_await temporary->answer(question, testConsoleUser);
}

std::optional<UsageReport> AppModel::usageReport(UsagePeriod period, bool allAccounts) const
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!allAccounts) {
        const AccountRuntime *rt = currentOrNull();
        if (!rt)
            return std::nullopt;
        return rt->store()->usageReport(period, now);
    }
    QList<UsageReport> reports;
    for (const AccountRuntime *rt : m_runtimes)
        reports << rt->store()->usageReport(period, now);
    return UsageReport::merged(reports);
}

void AppModel::setLoginItem(bool on)
{
    if (auto changed = LoginItem::setEnabled(on); !changed)
        m_log.error(appCategory, QStringLiteral("登入項目設定失敗：") + changed.error().message);
    assign(m_loginItemEnabled, LoginItem::isEnabled(), Aspect::LoginItem);
    assign(m_loginItemStatus, LoginItem::statusDescription(), Aspect::LoginItem);
}

QCoro::Task<QString> AppModel::runModelSmokeTest()
{
    // The engine lives on a thread of its own.
    AIEngine *engine = &m_engine->engine();
    auto call = [engine] { return engine->smokeTest(); };
    auto tested = co_await ThreadHop::call(QThread::currentThread(), engine->thread(), std::move(call));
    if (!tested)
        co_return QStringLiteral("失敗：") + tested.error().description();
    co_return QString::asprintf("%.1f", tested.value().seconds) + QStringLiteral(" 秒：") + tested.value().text;
}

} // namespace OstrelApp
