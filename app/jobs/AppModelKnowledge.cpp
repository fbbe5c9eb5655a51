// The operations behind the knowledge pages, the knowledge tester, the usage
// page and the system page. An editor's save and an import act on the account
// they were started for, found again by its id. Failures go to the event log;
// the pages show the reloaded state, and an import's failures too.

#include "app/jobs/PdfText.h"
#include "app/model/AppModel.h"

#include "core/errors/ErrorText.h"
#include "core/ai/SystemPromptExtractor.h"
#include "core/platform/LoginItem.h"
#include "core/util/Text.h"
#include "core/util/ThreadHop.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString kbCategory = QStringLiteral("kb");
const QString appCategory = QStringLiteral("app");
const QString testConsoleUser = QStringLiteral("test-console");

QString accountGoneText()
{
    return QStringLiteral("這個帳號已經刪除，內容沒有儲存。");
}

QString wordFileText(const QString &fileName)
{
    return QStringLiteral("「%1」是 Word 文件，無法直接匯入。請在 Word 用「另存新檔」存成純文字（.txt，UTF-8 編碼）或 PDF 後再匯入。")
        .arg(fileName);
}

// A word processor's file (the compound file of .doc, the zip of .docx and
// .odt): its bytes may pass as text in part, but it holds none to import.
bool isWordProcessorFile(const QString &extension, const QByteArray &head)
{
    const bool ole = head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    const bool zip = head.startsWith(QByteArray("PK\x03\x04", 4));
    return ole || (zip && (extension == u"docx" || extension == u"odt" || head.contains("word/")));
}

// What a file that is no UTF-8 text holds, judged from its first bytes, as a
// sentence that says what to do.
QString undecodableReason(const QString &fileName, const QString &extension, const QByteArray &head)
{
    if (extension == u"doc" || extension == u"docx" || extension == u"rtf" || extension == u"odt")
        return wordFileText(fileName);
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return QStringLiteral("「%1」是 UTF-16 編碼的文字檔。請用文字編輯器把它另存為 UTF-8 編碼後再匯入。").arg(fileName);
    // Text in UTF-16 without a byte-order mark: every other byte of Latin text is zero.
    qsizetype zeros = 0;
    for (const char c : head)
        zeros += c == '\0';
    if (head.size() >= 4 && zeros * 4 >= head.size())
        return QStringLiteral("「%1」是 UTF-16 編碼的文字檔。請用文字編輯器把它另存為 UTF-8 編碼後再匯入。").arg(fileName);
    // Big5: every byte above ASCII is a lead byte (0x81–0xFE) followed by a
    // trail byte (0x40–0x7E or 0xA1–0xFE). The head may end inside a pair.
    bool pairs = false;
    bool big5 = zeros == 0;
    for (qsizetype i = 0; big5 && i < head.size(); ++i) {
        const auto b = quint8(head.at(i));
        if (b < 0x80)
            continue;
        if (b < 0x81 || b == 0xFF) {
            big5 = false;
            break;
        }
        if (i + 1 == head.size())
            break;
        const auto t = quint8(head.at(++i));
        big5 = (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
        pairs = true;
    }
    if (big5 && pairs)
        return QStringLiteral("「%1」是 Big5 編碼的文字檔。請用文字編輯器把它另存為 UTF-8 編碼後再匯入。").arg(fileName);
    return QStringLiteral("「%1」不是 UTF-8 文字檔，也不是 PDF，無法讀取。請存成 UTF-8 編碼的 .txt、.md 或 PDF 後再匯入。")
        .arg(fileName);
}

struct ReadFile
{
    std::optional<QString> text; // none: `failure` says why
    QString failure;
    QString sourceType;
    qsizetype characters = 0;
    SystemPromptExtractor::Result split;
    // Nothing but white space is left once the system prompt is taken out:
    // nothing to store. Tested here, since trimming a text of megabytes on the
    // GUI thread holds the window up for a frame or two.
    bool blank = true;
};

// Runs off the GUI thread: a PDF's text layer, or the file as UTF-8 text, with
// its system-prompt section taken apart. Only regular files of at most
// maxImportBytes are read: a pipe or a device could keep the read going for ever.
ReadFile readForImport(const QString &path, const PdfText::Progress &progress)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QString extension = info.suffix().toLower();
    ReadFile read;
    const QString tooLarge = QStringLiteral("「%1」超過 %2 MB，無法匯入。請把文件拆成幾個較小的檔案後再匯入。")
                                 .arg(fileName)
                                 .arg(AppModel::maxImportBytes / (1024 * 1024));
    // Opened without waiting (a pipe would otherwise hold the open until a
    // writer comes) and checked on the descriptor itself, so what is read is
    // what was checked.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        read.failure = QStringLiteral("「%1」無法開啟：檔案不存在，或沒有讀取的權限。").arg(fileName);
        return read;
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        read.failure = QStringLiteral("「%1」無法開啟：檔案不存在，或沒有讀取的權限。").arg(fileName);
        return read;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        read.failure = QStringLiteral("「%1」不是一般的檔案（例如資料夾或特殊裝置），無法匯入。").arg(fileName);
        return read;
    }
    if (status.st_size > AppModel::maxImportBytes) {
        read.failure = tooLarge;
        return read;
    }
    if (extension == u"pdf") {
        file.close();
        read.sourceType = QStringLiteral("pdf");
        read.text = PdfText::extract(path, progress);
        if (!read.text) {
            read.failure = QStringLiteral("「%1」無法以 PDF 開啟（檔案損壞或有密碼保護）。").arg(fileName);
            return read;
        }
    } else {
        read.sourceType = extension == u"md" ? QStringLiteral("markdown") : QStringLiteral("text");
        // At most one byte more than the cap: a file that grew after the check is refused too.
        const QByteArray bytes = file.read(AppModel::maxImportBytes + 1);
        if (bytes.size() > AppModel::maxImportBytes) {
            read.failure = tooLarge;
            return read;
        }
        if (isWordProcessorFile(extension, bytes.left(4096))) {
            read.failure = wordFileText(fileName);
            return read;
        }
        // A file in another encoding has no text to offer: it is reported, not
        // stored with its bytes turned into replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(bytes);
        if (decoder.hasError()) {
            read.failure = undecodableReason(fileName, extension, bytes.left(4096));
            return read;
        }
        read.text = std::move(text);
    }
    if (Text::trimmedWhitespace(*read.text).isEmpty()) {
        read.failure = read.sourceType == u"pdf"
                           ? QStringLiteral("「%1」裡讀不到文字（可能是掃描成圖片的 PDF）。請改用可以選取文字的 PDF，或把內容貼成文字。")
                                 .arg(fileName)
                           : QStringLiteral("「%1」沒有任何文字。").arg(fileName);
        read.text.reset();
        return read;
    }
    read.characters = Text::graphemeCount(*read.text);
    read.split = SystemPromptExtractor::extract(*read.text);
    read.blank = Text::trimmedWhitespace(read.split.systemPrompt ? read.split.knowledge : *read.text).isEmpty();
    return read;
}

} // namespace

AppModel::ImportStepHook &AppModel::importStepHook()
{
    static ImportStepHook hook;
    return hook;
}

QCoro::Task<FAQItem> AppModel::faqDraft(QString accountId, ConversationMessage message)
{
    FAQItem item;
    item.answer = message.text;
    item.createdAt = item.updatedAt = QDateTime::currentDateTimeUtc();
    const AccountRuntime *rt = runtime(accountId);
    if (!message.id || !rt)
        co_return item;
    auto read = [store = rt->store(), id = *message.id, userId = message.userId] {
        return store->precedingUserMessage(id, userId);
    };
    QFuture<std::optional<ConversationMessage>> reading = QtConcurrent::run(std::move(read));
    const std::optional<ConversationMessage> previous = co_await reading;
    if (previous)
        item.question = previous->text;
    co_return item;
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

QCoro::Task<std::optional<QString>> AppModel::saveFirstFAQ(QString accountId, QString question, QString answer,
                                                           std::optional<std::pair<QString, QString>> replacing)
{
    // The entry to replace is looked for when the write runs, behind the
    // wizard's earlier saves, so one still queued is found and not doubled.
    auto write = [question = std::move(question), answer = std::move(answer),
                  replacing = std::move(replacing)](KnowledgeStore &store) {
        KnowledgeWrite written;
        FAQItem item;
        if (replacing) {
            const DatabaseExpected<QList<FAQItem>> stored = store.allFAQs();
            if (!stored) {
                written.failure = stored.error().message;
                written.logText = stored.error().logText();
                return written;
            }
            for (const FAQItem &entry : *stored) {
                if (entry.question == replacing->first && entry.answer == replacing->second) {
                    item = entry;
                    break;
                }
            }
        }
        item.question = question;
        item.aliases = item.id ? item.aliases : QString();
        item.answer = answer;
        item.enabled = true;
        item.updatedAt = QDateTime::currentDateTimeUtc();
        if (!item.id)
            item.createdAt = item.updatedAt;
        if (auto saved = store.saveFAQ(item); !saved) {
            written.failure = saved.error().message;
            written.logText = saved.error().logText();
        }
        return written;
    };
    QCoro::Task<std::optional<QString>> saving =
        writeKnowledge(std::move(accountId), std::move(write), QStringLiteral("第一筆常見問題沒有存進去："));
    const std::optional<QString> failed = co_await saving;
    co_return failed;
}

AppModel::KnowledgeWriter AppModel::faqSaving(FAQItem item)
{
    return [item = std::move(item)](KnowledgeStore &store) {
        KnowledgeWrite written;
        if (auto saved = store.saveFAQ(item); !saved) {
            written.failure = saved.error().message;
            written.logText = saved.error().logText();
        }
        return written;
    };
}

AppModel::KnowledgeWriter AppModel::documentSaving(KnowledgeDocument document)
{
    return [document = std::move(document)](KnowledgeStore &store) {
        KnowledgeWrite written;
        // Lifting the prompt out reads the whole text: here, off the GUI thread.
        KnowledgeDocument stored = document;
        SystemPromptExtractor::Result split = SystemPromptExtractor::extract(stored.content);
        if (split.systemPrompt) {
            written.systemPrompt = std::move(split.systemPrompt);
            stored.content = std::move(split.knowledge);
        }
        if (Text::trimmedWhitespace(stored.content).isEmpty())
            return written;
        if (auto saved = store.saveDocument(stored); !saved) {
            written.failure = saved.error().message;
            written.logText = saved.error().logText();
        }
        return written;
    };
}

std::optional<QString> AppModel::takeKnowledgeWrite(AccountRuntime &rt, const KnowledgeWrite &written,
                                                    const QString &prefix, const QString &title)
{
    if (written.failure) {
        m_log.error(kbCategory, prefix + written.logText);
        return prefix + *written.failure;
    }
    // The prompt once the rest is in: a refused save leaves the rules as they were.
    if (written.systemPrompt)
        applySystemPrompt(rt, title, *written.systemPrompt);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::writeKnowledge(QString accountId, KnowledgeWriter write, QString prefix,
                                                             QString title)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime(accountId));
    if (!rt)
        co_return accountGoneText();
    auto work = [store = rt->store(), write = std::move(write)] { return write(*store); };
    QFuture<KnowledgeWrite> writing = QtConcurrent::run(&this->writer(accountId), std::move(work));
    const KnowledgeWrite written = co_await writing;
    if (gone(self))
        co_return std::nullopt;
    if (!rt)
        co_return written.failure ? prefix + *written.failure : accountGoneText();
    if (written.gaps) {
        // Either way the gaps show what the database holds.
        QFuture<void> gapsShown = rt->reloadGaps();
        co_await gapsShown;
        if (gone(self))
            co_return std::nullopt;
        if (!rt)
            co_return written.failure ? prefix + *written.failure : accountGoneText();
    }
    if (std::optional<QString> failed = takeKnowledgeWrite(*rt, written, prefix, title))
        co_return failed;
    QFuture<void> shown = rt->reloadKnowledge();
    co_await shown;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::saveFAQ(QString accountId, FAQItem item)
{
    // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
    QCoro::Task<std::optional<QString>> saving =
        writeKnowledge(std::move(accountId), faqSaving(std::move(item)), QStringLiteral("儲存 FAQ 失敗："));
    const std::optional<QString> failed = co_await saving;
    co_return failed;
}

AppModel::KnowledgeWrite AppModel::knowledgeWritten(const DatabaseResult &result)
{
    KnowledgeWrite written;
    if (!result) {
        written.failure = result.error().message;
        written.logText = result.error().logText();
    }
    return written;
}

QCoro::Task<std::optional<QString>> AppModel::deleteFAQ(QString accountId, FAQItem item)
{
    if (!item.id)
        co_return std::nullopt;
    auto write = [id = *item.id](KnowledgeStore &store) { return knowledgeWritten(store.deleteFAQ(id)); };
    QCoro::Task<std::optional<QString>> deleting =
        writeKnowledge(std::move(accountId), std::move(write), QStringLiteral("刪除 FAQ 失敗："));
    const std::optional<QString> failed = co_await deleting;
    co_return failed;
}

QCoro::Task<std::optional<QString>> AppModel::saveDocument(QString accountId, KnowledgeDocument document)
{
    const QString title = document.title;
    QCoro::Task<std::optional<QString>> storing = writeKnowledge(
        std::move(accountId), documentSaving(std::move(document)), QStringLiteral("儲存文件失敗："), title);
    const std::optional<QString> failed = co_await storing;
    co_return failed;
}

void AppModel::applySystemPrompt(AccountRuntime &rt, const QString &title, const QString &prompt)
{
    (void)applyField(rt, [prompt](AppSettings &s) { s.rules.systemPrompt = prompt; });
    m_log.info(kbCategory, QStringLiteral("已從「") + title + QStringLiteral("」套用系統指令（")
                               + QString::number(Text::graphemeCount(prompt)) + QStringLiteral(" 字）"));
}

QCoro::Task<std::optional<QString>> AppModel::deleteDocument(QString accountId, KnowledgeDocument document)
{
    if (!document.id)
        co_return std::nullopt;
    auto write = [id = *document.id](KnowledgeStore &store) { return knowledgeWritten(store.deleteDocument(id)); };
    QCoro::Task<std::optional<QString>> deleting =
        writeKnowledge(std::move(accountId), std::move(write), QStringLiteral("刪除文件失敗："));
    const std::optional<QString> failed = co_await deleting;
    co_return failed;
}

QCoro::Task<> AppModel::importDocuments(QStringList paths, ImportProgress progress)
{
    // The import belongs to the account current when it starts: every step
    // looks that account up again by its id, and ends once it is gone.
    const AccountRuntime *started = currentOrNull();
    if (!started || paths.isEmpty())
        co_return;
    const QString accountId = started->accountId();
    static quint64 serial = 0;
    const quint64 importId = ++serial;
    if (started->documentImports().isEmpty())
        runtime(accountId)->clearImportFailures();
    QPointer<AppModel> self(this);
    // Ends the import's entry on every way out, the model's end included.
    struct Entry
    {
        QPointer<AppModel> model;
        QString accountId;
        quint64 id;
        ~Entry()
        {
            if (!gone(model))
                if (AccountRuntime *rt = model->runtime(accountId))
                    rt->setDocumentImport(id, std::nullopt);
        }
    } entry{self, accountId, importId};

    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString fileName = info.fileName();
        if (AccountRuntime *rt = runtime(accountId))
            rt->setDocumentImport(importId, AccountRuntime::DocumentImport{importId, fileName});
        else
            co_return;
        // The reader's page reports travel to the GUI thread through this
        // object, which outlives the read (the coroutine awaits it).
        QObject relay;
        QObject *to = &relay;
        PdfText::Progress pages = [to, self, accountId, importId, fileName, progress](int done, int count) {
            QMetaObject::invokeMethod(
                to,
                [self, accountId, importId, fileName, progress, done, count] {
                    if (gone(self))
                        return;
                    if (AccountRuntime *rt = self->runtime(accountId))
                        rt->setDocumentImport(importId,
                                              AccountRuntime::DocumentImport{importId, fileName, done, count, false});
                    if (progress)
                        progress(fileName, done, count);
                },
                Qt::QueuedConnection);
        };
        // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
        auto work = [path, pages, fileName, hook = importStepHook()] {
            if (hook)
                hook(ImportStep::Reading, fileName);
            return readForImport(path, pages);
        };
        QFuture<ReadFile> reading = QtConcurrent::run(std::move(work));
        ReadFile read = co_await reading;
        // A read that was over before the await left its reports queued.
        QCoreApplication::sendPostedEvents(&relay, QEvent::MetaCall);
        if (gone(self))
            co_return;
        AccountRuntime *rt = runtime(accountId);
        if (!rt) {
            m_log.warning(kbCategory, QStringLiteral("帳號已刪除，停止匯入 ") + fileName);
            co_return;
        }
        if (!read.text) {
            m_log.warning(kbCategory, QStringLiteral("無法讀取 ") + fileName);
            rt->addImportFailure(read.failure);
            continue;
        }
        KnowledgeDocument doc;
        doc.title = info.completeBaseName();
        doc.sourceType = read.sourceType;
        doc.createdAt = doc.updatedAt = QDateTime::currentDateTimeUtc();
        if (read.split.systemPrompt) {
            applySystemPrompt(*rt, doc.title, *read.split.systemPrompt);
            doc.content = std::move(read.split.knowledge);
        } else {
            doc.content = std::move(*read.text);
        }
        if (!read.blank) {
            // Storing cuts the text into passages, tokenizes and indexes them and
            // reads the knowledge back: all of it on a worker, the store taking
            // its units from any thread.
            rt->setDocumentImport(importId, AccountRuntime::DocumentImport{importId, fileName, 0, 0, true});
            std::shared_ptr<KnowledgeStore> store = rt->store();
            auto storing = [store, doc, fileName, hook = importStepHook()] {
                if (hook)
                    hook(ImportStep::Storing, fileName);
                return store->saveDocument(doc);
            };
            QFuture<DatabaseExpected<KnowledgeDocument>> saving = QtConcurrent::run(std::move(storing));
            const DatabaseExpected<KnowledgeDocument> stored = co_await saving;
            if (gone(self))
                co_return;
            rt = runtime(accountId);
            if (!rt) {
                m_log.warning(kbCategory, QStringLiteral("帳號已刪除，停止匯入 ") + fileName);
                co_return;
            }
            if (!stored) {
                m_log.error(kbCategory, QStringLiteral("儲存文件失敗：") + stored.error().message);
                rt->addImportFailure(QStringLiteral("「%1」無法存入知識庫，請稍後再試一次；詳細原因記在事件記錄裡。").arg(fileName));
            } else {
                // Read back (and counted) off the GUI thread; the import ends
                // once the list shows the document.
                QFuture<void> shown = rt->reloadKnowledge();
                co_await shown;
                if (gone(self))
                    co_return;
            }
        }
        m_log.info(kbCategory, QStringLiteral("已匯入 ") + fileName + QStringLiteral("（")
                                   + QString::number(read.characters) + QStringLiteral(" 字）"));
    }
}

AppModel::KnowledgeWriter AppModel::gapResolving(GapGroup group, FAQItem item)
{
    return [group = std::move(group), item = std::move(item)](KnowledgeStore &store) {
        KnowledgeWrite written;
        written.gaps = true;
        const auto saved = store.saveFAQ(item);
        if (!saved) {
            written.failure = saved.error().message;
            written.logText = saved.error().logText();
            return written;
        }
        QList<qint64> ids;
        for (const GapItem &gap : group.items)
            ids << gap.id;
        // Only the questions still open: one dismissed or converted meanwhile
        // keeps that. Unmarked, the group stays in the list and can be
        // dismissed; the entry is stored, so the editor closes (a second save
        // would store it twice).
        if (auto marked = store.resolveGaps(ids, QStringLiteral("resolved"), saved.value().id); !marked)
            EventLog::shared().error(kbCategory, QStringLiteral("FAQ 已儲存，但待補問題沒能標成已處理：")
                                                     + marked.error().logText());
        return written;
    };
}

QCoro::Task<std::optional<QString>> AppModel::resolveGap(QString accountId, GapGroup group, FAQItem item)
{
    QCoro::Task<std::optional<QString>> resolving = writeKnowledge(
        std::move(accountId), gapResolving(std::move(group), std::move(item)), QStringLiteral("儲存 FAQ 失敗："));
    const std::optional<QString> failed = co_await resolving;
    co_return failed;
}

QCoro::Task<std::optional<QString>> AppModel::ignoreGap(QString accountId, GapGroup group)
{
    auto write = [group = std::move(group)](KnowledgeStore &store) {
        KnowledgeWrite written;
        written.gaps = true;
        QList<qint64> ids;
        for (const GapItem &gap : group.items)
            ids << gap.id;
        if (auto ignored = store.resolveGaps(ids, QStringLiteral("ignored"), std::nullopt); !ignored) {
            written.failure = ignored.error().message;
            written.logText = ignored.error().logText();
        }
        return written;
    };
    QCoro::Task<std::optional<QString>> ignoring =
        writeKnowledge(std::move(accountId), std::move(write), QStringLiteral("這組問題沒有忽略成功："));
    const std::optional<QString> failed = co_await ignoring;
    co_return failed;
}

QCoro::Task<ProcessingOutcome> AppModel::testAnswer(QString question)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(currentOrNull());
    if (!rt)
        co_return ProcessingOutcome{};
    auto ask = [question](MessageProcessor &processor) { return processor.answer(question, testConsoleUser); };
    if (ProcessorHost *host = rt->processorHost()) {
        // The host keeps its processor until the answer is in, even across a stop.
        auto asking = host->call(ask);
        std::optional<ProcessingOutcome> answered = co_await asking;
        if (answered)
            co_return std::move(*answered);
        if (!self || !rt)
            co_return ProcessingOutcome{};
    }
    // No running processor (credentials missing or the service stopped): a
    // temporary one on a host of its own, never started, that sends nothing.
    // Its reads of the account run on its thread; the model's end waits for it.
    MessageProcessor::Dependencies deps;
    deps.settings = rt->sharedSettingsStore();
    deps.global = m_globalStore.get();
    deps.store = rt->store();
    deps.retriever = rt->sharedRetriever();
    deps.ai = &m_engine->engine();
    deps.log = &m_log;
    deps.accountName = rt->account().name;
    deps.thumbnails = m_thumbnails;
    m_testerHosts.push_back(
        std::make_unique<ProcessorHost>(std::move(deps), rt->tokenProvider(), m_accountEnvironment.lineEndpoints));
    ProcessorHost *const host = m_testerHosts.back().get();
    auto asking = host->call(ask);
    std::optional<ProcessingOutcome> answered = co_await asking;
    if (!self)
        co_return ProcessingOutcome{}; // the model's end took the host
    // Still listed unless the quit took it meanwhile.
    const auto listed = std::find_if(m_testerHosts.begin(), m_testerHosts.end(),
                                     [host](const std::unique_ptr<ProcessorHost> &each) { return each.get() == host; });
    if (listed != m_testerHosts.end()) {
        std::unique_ptr<ProcessorHost> done = std::move(*listed);
        m_testerHosts.erase(listed);
        // The answer is in: nothing keeps the processor, so this ends it at once.
        QCoro::Task<bool> retiring = ProcessorHost::retire(std::move(done));
        co_await retiring;
    }
    co_return answered.value_or(ProcessingOutcome{});
}

QCoro::Task<> AppModel::setLoginItem(bool on)
{
    QPointer<AppModel> self(this);
    // The switch stays where it was put while the entry is written; only the
    // last toggle publishes what the system then has.
    const quint64 change = ++m_loginItemChanges;
    assign(m_loginItemEnabled, on, Aspect::LoginItem);
    struct Outcome
    {
        bool enabled = false;
        QString status;
    };
    // A file of the autostart folder: off the GUI thread, on the one-thread
    // writer of the global settings, so the toggles reach it in their order.
    auto write = [on] {
        if (auto changed = LoginItem::setEnabled(on); !changed)
            EventLog::shared().error(appCategory, QStringLiteral("登入項目設定失敗：") + changed.error().message);
        return Outcome{LoginItem::isEnabled(), LoginItem::statusDescription()};
    };
    QFuture<Outcome> writing = QtConcurrent::run(&globalWriter(), std::move(write));
    co_await writing;
    if (gone(self) || change != m_loginItemChanges)
        co_return;
    const Outcome outcome = writing.result();
    assign(m_loginItemEnabled, outcome.enabled, Aspect::LoginItem);
    assign(m_loginItemStatus, outcome.status, Aspect::LoginItem);
}

QCoro::Task<QString> AppModel::runModelSmokeTest()
{
    // The engine lives on a thread of its own.
    AIEngine *engine = &m_engine->engine();
    auto call = [engine] { return engine->smokeTest(); };
    auto tested = co_await ThreadHop::call(QThread::currentThread(), engine->thread(), std::move(call));
    if (!tested)
    {
        m_log.warning(QStringLiteral("ai"), QStringLiteral("模型測試失敗：") + tested.error().description());
        co_return QStringLiteral("失敗：") + ErrorText::model(tested.error());
    }
    co_return QString::asprintf("%.1f", tested.value().seconds) + QStringLiteral(" 秒：") + tested.value().text;
}

} // namespace OstrelApp
