// Customers' media: stored for the staff, never answered.

#include "core/processor/MessageProcessor.h"

#include <QScopeGuard>

#include "core/foundation/EventLog.h"
#include "core/line/InboundMedia.h"
#include "core/line/LineClient.h"
#include "core/line/ThumbnailEncoder.h"
#include "core/processor/MediaFetch.h"
#include "core/util/ThreadHop.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Files.h"
#include "core/util/Ids.h"
#include "core/util/Instant.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QCoro/QCoroTimer>

#include <cstdio>

namespace Ostrel {

namespace {

const QString s_queue = QStringLiteral("queue");
// Downloads from LINE wait here under their final names until their message
// refers to them; the sweep of the media folder leaves hidden folders alone.
const QString s_stagingFolder = QStringLiteral(".incoming");

// Bounds the photo that is stored. The smaller limit below bounds the still of a video; both go to
// the thumbnail encoder with the same quality.
constexpr int s_imageMaxPixel = 1600;
constexpr int s_previewMaxPixel = 800;
constexpr double s_jpegQuality = 0.8;

using InboundMedia::Attachment;
using Kind = InboundMedia::Kind;

// The extension of a customer's file name: letters and digits at its very end
// after a full stop, lower-cased; "bin" for anything else. The name is the
// customer's and never becomes part of a path.
QString customerExtension(const QString &name)
{
    // The pattern ends in \z because $ would also match before a closing line break. "list.PDF"
    // gives "pdf", "a.tar.gz" gives "gz", and "a.b-c" gives "bin", as does an ending of eleven
    // letters.
    static const QRegularExpression extension(QStringLiteral("\\.([A-Za-z0-9]{1,10})\\z"));
    const auto match = extension.match(name);
    return match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("bin");
}

// The external address of a content kept outside LINE.
std::optional<QUrl> externalAddress(const LineEvent::Message &message)
{
    if (!message.contentProvider || message.contentProvider->type != u"external"
        || !message.contentProvider->originalContentUrl)
        return std::nullopt;
    // Strict parsing turns a malformed address into an invalid one instead of repairing it. An
    // address without a scheme is relative, could not be fetched, and is dropped as well.
    const QUrl url(*message.contentProvider->originalContentUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

bool isHttps(const std::optional<QUrl> &url)
{
    // A missing address counts as not https, so callers can pass the optional on without testing
    // it first.
    return url && url->scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

bool moveInto(const QString &from, const QString &to)
{
    // rename() replaces an earlier file of the same name in one step.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The pause between two transcoding checks when none was set with setTranscodingPause. It suspends
// the coroutine and leaves the thread free for other events.
QCoro::Task<> sleepBetweenChecks(std::chrono::milliseconds wait)
{
    return QCoro::sleepFor(wait);
}

} // namespace

// The interval is handed to each download as it starts, so it has to be set before the media
// arrives.
void MessageProcessor::setTranscodingPollInterval(std::chrono::milliseconds interval)
{
    m_transcodingPollInterval = interval;
}

void MessageProcessor::setTranscodingPause(TranscodingPause pause)
{
    // An empty pause is allowed: handleMedia then falls back to sleepBetweenChecks.
    m_transcodingPause = std::move(pause);
}

// One limit for all media: it bounds sticker pictures, photos, and the files fetched by
// downloadMedia.
void MessageProcessor::setContentLimit(qint64 bytes)
{
    m_contentLimit = bytes;
}

QCoro::Task<void> MessageProcessor::handleMedia(LineEvent event, QString userId)
{
    // An event without a message leaves no row and reports no outcome.
    if (!event.message)
        co_return;
    const LineEvent::Message message = *event.message;
    if (message.type == u"image") {
        // Photos take their own path. They are fetched before their row is written, while videos,
        // voice messages and files get a row first and are downloaded beside later events.
        co_await handleImage(std::move(event), std::move(userId));
        co_return;
    }
    KnowledgeStore &store = *m_deps.store;

    Attachment attachment;
    if (message.type == u"video") {
        attachment.kind = Kind::Video;
        // A missing duration is kept as 0, like a missing file size below.
        attachment.durationMs = message.duration.value_or(0);
    } else if (message.type == u"audio") {
        attachment.kind = Kind::Audio;
        attachment.durationMs = message.duration.value_or(0);
    } else if (message.type == u"file") {
        attachment.kind = Kind::File;
        attachment.name = message.fileName.value_or(QStringLiteral("檔案"));
        attachment.size = message.fileSize.value_or(0);
    } else {
        // Every type not named above ends up here. Missing ids become empty strings.
        attachment.kind = Kind::Sticker;
        attachment.packageId = message.packageId.value_or(QString());
        attachment.stickerId = message.stickerId.value_or(QString());
    }

    const std::optional<QString> &folder = m_deps.inboundMediaDir;
    // The picture is looked up before the row is written, so that the row's source can already
    // name it. The file name depends on the sticker id alone: a sticker that was sent before is
    // found on disk and not fetched again.
    if (attachment.kind == Kind::Sticker && folder) {
        if (const auto address = InboundMedia::stickerImageURL(attachment.stickerId)) {
            const QString name = InboundMedia::stickerFileName(attachment.stickerId);
            if (QFile::exists(QDir(*folder).filePath(name))) {
                attachment.file = name;
            } else {
                const auto fetched = co_await MediaFetch::bytes(*address, m_contentLimit);
                // When the fetch or the save fails, the file stays unset and the message is
                // recorded with its placeholder only.
                if (fetched && fetched->status == 200 && InboundMedia::saveRaw(fetched->body, *folder, name))
                    attachment.file = name;
            }
        }
    }

    const QString placeholder = attachment.text();
    // The row is written before the download starts, so staff see the message at once. The row id
    // is what downloadMedia later uses to replace the placeholder's text and source.
    const auto rowId = store.appendMessage(userId, QStringLiteral("user"), placeholder, attachment.source());
    log(LogLevel::Info, s_queue, tag() + u"顧客 …" + userId.right(6) + u" 傳來" + placeholder + u"，Vorsk不回覆");
    emitSilent(userId, placeholder, ProcessingOutcome::Kind::Ignored, message.type);

    // Stickers are finished at this point. The others need a row to update, a folder to write to
    // and a message id to build the file name from; if one is missing, the placeholder stays as it
    // is.
    if (attachment.kind == Kind::Sticker || !rowId || !folder || !message.id)
        co_return;
    // Not bound to the processor: it runs alongside later events and outlives a stop.
    auto download = downloadMedia(MediaDownload{
        .attachment = attachment,
        .rowId = *rowId,
        .messageId = *message.id,
        .userId = userId,
        .folder = *folder,
        .external = externalAddress(message),
        .line = m_deps.line,
        .store = m_deps.store,
        .log = m_deps.log,
        .thumbnails = m_deps.thumbnails,
        .tag = tag(),
        .processor = this,
        .pollInterval = m_transcodingPollInterval,
        .pause = m_transcodingPause ? m_transcodingPause : TranscodingPause(&sleepBetweenChecks),
        .maxBytes = m_contentLimit,
        .running = m_downloads,
        .counter = m_downloadCounter,
    });
    // The task is deliberately not awaited. A QCoro task starts running when it is called and
    // carries on after its Task object is destroyed, so the event ends here while the download
    // continues.
    Q_UNUSED(download);
}

QCoro::Task<void> MessageProcessor::downloadMedia(MediaDownload job)
{
    // A working copy: file, size, note and preview are filled in as the download proceeds, and the
    // result is written to the row near the end.
    Attachment attachment = job.attachment;
    // Known to the processor while it runs, so that a processor destroyed
    // meanwhile leaves a note instead of a bare placeholder.
    job.running->insert(job.rowId, attachment);
    // Paired with the fetch_sub in the guard below, so the counter holds the number of downloads
    // that are still running.
    job.counter->fetch_add(1);
    // Runs on every way out of the coroutine. It captures the list and the counter themselves and
    // not the processor, which may be gone by the time a download ends.
    const auto done = qScopeGuard([running = job.running, counter = job.counter, rowId = job.rowId] {
        running->remove(rowId);
        counter->fetch_sub(1);
    });
    EventLog &eventLog = job.log ? *job.log : EventLog::shared();
    // Taken before a note or a file is set, so the log lines name the message by its plain
    // placeholder.
    const QString placeholder = attachment.text();
    QString ext = QStringLiteral("bin");
    if (attachment.kind == Kind::Video)
        ext = QStringLiteral("mp4");
    else if (attachment.kind == Kind::Audio)
        ext = QStringLiteral("m4a");
    else if (attachment.kind == Kind::File)
        ext = customerExtension(attachment.name);
    // The name comes from the message id, and the customer's file name contributes at most its
    // checked extension.
    const QString name = InboundMedia::fileName(job.messageId, ext);
    const QString finalPath = QDir(job.folder).filePath(name);

    // At most one of staged, failure and tooLarge is set by the branches below. Without an https
    // address and without a LINE client none is, and the row keeps its placeholder without a note.
    std::optional<QString> staged;   // the finished download, not yet under its final name
    std::optional<QString> failure;  // why nothing was stored
    bool tooLarge = false;
    qint64 bytes = 0;

    if (isHttps(job.external)) {
        // The part file is written straight into the media folder, so the folder must exist before
        // the fetch.
        Files::ensureDirectory(job.folder);
        // The leading full stop hides the unfinished file. It lies in the same folder as its final
        // name, so moveInto only has to rename it.
        const QString hidden = QDir(job.folder).filePath(u'.' + name + u'.' + Ids::shortId() + u".part");
        const auto fetched = co_await MediaFetch::toFile(*job.external, hidden, job.maxBytes);
        if (fetched) {
            staged = hidden;
            bytes = *fetched;
        } else if (fetched.error().reason == MediaFetch::Failure::Reason::TooLarge) {
            tooLarge = true;
        } else {
            failure = fetched.error().description;
        }
    } else if (job.line) {
        // Videos and voice messages are ready only once LINE has prepared them.
        if (attachment.kind == Kind::Video || attachment.kind == Kind::Audio) {
            // Only the answer "processing" leads to another round. A failed query also ends the
            // loop, and the download is then tried regardless: its own error is the one that
            // reaches the note.
            for (int check = 1; check <= maxTranscodingChecks; ++check) {
                // Looked up again in each round, because the client may have been destroyed during
                // the pause.
                QPointer<LineClient> line = job.line;
                if (!line)
                    break;
                // The client is used on its own thread, and the coroutine resumes on the current
                // one. The lambda may refer to locals because the coroutine's frame stays alive
                // while it waits.
                auto status = co_await ThreadHop::call(QThread::currentThread(), line->thread(), [&] {
                    return line->contentTranscodingStatus(job.messageId);
                });
                if (!status || *status != u"processing")
                    break;
                // Also after the last check: the content is then fetched anyway, but
                // with one more wait's chance of being ready.
                co_await job.pause(job.pollInterval);
            }
        }
        const QString stagingFolder = QDir(job.folder).filePath(s_stagingFolder);
        // Read afresh, since the checks above may have suspended for a long time.
        QPointer<LineClient> line = job.line;
        if (line) {
            auto downloaded = co_await ThreadHop::call(QThread::currentThread(), line->thread(), [&] {
                return line->downloadContent(job.messageId, LineClient::ContentPart::Content, stagingFolder, name,
                                             job.maxBytes);
            });
            if (downloaded) {
                // Must be put together from the same folder and name that were given to
                // downloadContent.
                staged = QDir(stagingFolder).filePath(name);
                bytes = *downloaded;
            } else if (downloaded.error().reason == ContentDownloadError::Reason::TooLarge) {
                tooLarge = true;
            } else {
                failure = downloaded.error().errorDescription();
            }
        } else {
            // The client went away during the wait. This becomes the row's note, so staff can see
            // why there is no file.
            failure = QStringLiteral("服務已停止");
        }
    }

    if (staged) {
        attachment.file = name;
        // A size reported with the message is kept. Videos and voice messages arrive here with 0
        // and get the number of bytes that were downloaded.
        if (attachment.size == 0)
            attachment.size = bytes;
    } else if (tooLarge) {
        attachment.note = QStringLiteral("檔案太大，請到 LINE 查看");
    } else if (failure) {
        // The reason goes to the staff in the note and to the log. A file that is too large gets
        // the note alone.
        attachment.note = u"下載失敗：" + *failure;
        eventLog.warning(s_queue, job.tag + u"下載顧客傳來的" + placeholder + u"失敗：" + *failure);
    }

    // The still of a video that LINE hosts, also when the video itself was too large.
    if (attachment.kind == Kind::Video && !job.external && job.line && job.thumbnails) {
        QPointer<LineClient> line = job.line;
        auto preview = co_await ThreadHop::call(QThread::currentThread(), line->thread(), [&] {
            return line->messageContentPreview(job.messageId);
        });
        // The added "p" keeps the still apart from the message's own file: for message 123 the
        // name is built from "123p".
        const QString previewName = InboundMedia::fileName(job.messageId + u'p', QStringLiteral("jpg"));
        if (preview) {
            // The still is optional. If it cannot be fetched, encoded or saved, the preview stays
            // unset and the row is written without it.
            if (const auto jpeg = job.thumbnails->jpegThumbnail(*preview, s_previewMaxPixel, s_jpegQuality);
                jpeg && InboundMedia::saveRaw(*jpeg, job.folder, previewName))
                attachment.preview = previewName;
        }
    }

    // Written after a failure too, because this is what brings the note into the conversation.
    job.store->updateMessage(job.rowId, attachment.text(), attachment.source());
    // The file takes its name only now that its message refers to it.
    if (staged && !moveInto(*staged, finalPath)) {
        // The row already names the file that could not be moved. The staged copy is removed, and
        // the row is written a second time without the file and with a note.
        QFile::remove(*staged);
        eventLog.warning(s_queue, job.tag + u"下載顧客傳來的" + placeholder + u"失敗：無法儲存檔案");
        attachment.file.clear();
        attachment.note = QStringLiteral("下載失敗：無法儲存檔案");
        job.store->updateMessage(job.rowId, attachment.text(), attachment.source());
    }

    // The processor may have been destroyed during the download. The row is up to date by then,
    // and only the callback is skipped.
    if (MessageProcessor *processor = job.processor.data())
        co_await processor->callMediaHandler(job.userId);
}

QCoro::Task<void> MessageProcessor::handleImage(LineEvent event, QString userId)
{
    KnowledgeStore &store = *m_deps.store;
    const std::optional<QString> &folder = m_deps.inboundMediaDir;
    // The plain source of a photo without a file. It is replaced only after the JPEG has been
    // saved, so a row never names a picture that was not written.
    QString source = QStringLiteral("image");
    bool stored = false;

    // Without a folder or a message id nothing is fetched, but the message is still recorded,
    // logged and reported below.
    if (folder && event.message && event.message->id) {
        const QString name = InboundMedia::fileName(*event.message->id, QStringLiteral("jpg"));
        const auto external = externalAddress(*event.message);
        std::optional<QByteArray> bytes;
        QString failure;
        if (isHttps(external)) {
            auto fetched = co_await MediaFetch::bytes(*external, m_contentLimit);
            if (fetched)
                bytes = std::move(fetched->body);
            else
                failure = fetched.error().description;
        } else if (LineClient *line = m_deps.line) {
            // Streamed to a hidden staging file and cut off at the content limit,
            // like the other media: a photo must not fill the memory.
            const QString stagingFolder = QDir(*folder).filePath(s_stagingFolder);
            // The id and the limit are taken into locals, so that the lambda reads no member of
            // the processor while it runs on the client's thread.
            const QString messageId = *event.message->id;
            const qint64 limit = m_contentLimit;
            // Held in the account's line of events: bounded like the fetches above.
            auto fetched = co_await ThreadHop::call(thread(), line->thread(), [&] {
                return line->downloadContent(messageId, LineClient::ContentPart::Content, stagingFolder, name, limit,
                                             MediaFetch::inlineLimitMs);
            });
            if (fetched) {
                const QString staged = QDir(stagingFolder).filePath(name);
                bytes = Files::readAll(staged);
                // The staging file only carries the bytes over. It is removed whether or not it
                // could be read, as the picture is saved again from memory.
                QFile::remove(staged);
                if (!bytes)
                    failure = QStringLiteral("無法讀取下載的檔案");
            } else {
                failure = fetched.error().errorDescription();
            }
        }
        if (!bytes) {
            log(LogLevel::Warning, s_queue, tag() + u"下載顧客傳來的圖片失敗：" + failure);
        } else {
            // The photo is encoded anew, which is why its name ends in "jpg" whatever the customer
            // sent. Without an encoder there is no result, and the photo is handled like one that
            // cannot be decoded: a warning, and no file.
            const std::optional<QByteArray> jpeg =
                m_deps.thumbnails ? m_deps.thumbnails->jpegThumbnail(*bytes, s_imageMaxPixel, s_jpegQuality)
                                  : std::nullopt;
            if (!jpeg) {
                log(LogLevel::Warning, s_queue,
                    tag() + u"顧客傳來的圖片無法解讀（" + QString::number(bytes->size()) + u" bytes）");
            } else if (InboundMedia::saveRaw(*jpeg, *folder, name)) {
                // The prefix followed by the file name ties the row to the saved picture.
                source = InboundMedia::sourcePrefix + name;
                stored = true;
            }
        }
    }

    (void)store.appendMessage(userId, QStringLiteral("user"), InboundMedia::imageText, source);
    log(LogLevel::Info, s_queue,
        tag() + u"顧客 …" + userId.right(6) + u" 傳來一張圖片" + (stored ? QString() : QStringLiteral("（沒有存下來）"))
            + u"，Vorsk不回覆");
    // Reported as ignored, like other media, whether or not the picture was stored.
    emitSilent(userId, InboundMedia::imageText, ProcessingOutcome::Kind::Ignored, QStringLiteral("image"));
}

} // namespace Ostrel
