// The content-deck and image-space operations of the application model: where a
// deck or a hosted picture is used, LINE's check of a deck's messages, and the
// account's image space at the image-hosting service (registration, usage,
// uploads, deletions).
//
// Pictures are re-encoded before they leave the machine: the orientation the
// camera recorded is applied to the pixels and nothing else of the file goes out,
// so a photo's location and camera data never reach the public host.

#include "app/model/AppModel.h"

#include "core/errors/ErrorText.h"
#include "core/line/FlexBuilder.h"
#include "core/line/MediaClient.h"
#include "core/richmenu/render/RichMenuRenderer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>

using namespace Ostrel;

namespace OstrelApp {

namespace {

constexpr int uploadJpegQuality = 90;
// LINE takes a card's picture only up to 10 MB; the image host serves it to LINE.
constexpr qsizetype maxUploadBytes = 10 * 1024 * 1024;
// The qualities tried, in turn, when the first JPEG is over that size.
constexpr int smallerJpegQualities[] = {80, 70, 60, 50, 40};

struct Reencoded
{
    QByteArray data;
    QByteArray contentType;
};

// Why a picture does not go out.
enum class Refusal { Unreadable, TooLarge };

std::optional<QByteArray> encoded(const QImage &image, const char *format, int quality)
{
    QByteArray data;
    QBuffer output(&data);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return data;
}

// The picture decoded (orientation applied) and written afresh from its pixels
// alone: PNG when it came as PNG or has transparency, JPEG otherwise. Written
// afresh, a picture can come out larger than it came in: past LINE's limit an
// opaque one goes as a JPEG of lower quality, the first that fits; one that
// needs its transparency, or fits at no quality, is refused.
Expected<Reencoded, Refusal> reencode(const QByteArray &bytes)
{
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(RichMenuRenderer::pictureAllocationLimitMB);
    const QByteArray format = reader.format();
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return unexpected(Refusal::Unreadable);
    const bool png = format == "png" || decoded.hasAlphaChannel();
    // Only the pixels (and their colour space) go on: the text chunks and
    // comments the reader kept (a PNG's XMP with its location, a JPEG comment)
    // would otherwise be written out again.
    const QImage converted =
        decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage image = QImage(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(),
                          converted.format())
                       .copy();
    image.setColorSpace(converted.colorSpace());
    std::optional<QByteArray> data = encoded(image, png ? "png" : "jpeg", png ? -1 : uploadJpegQuality);
    if (!data)
        return unexpected(Refusal::Unreadable);
    if (data->size() <= maxUploadBytes)
        return Reencoded{std::move(*data), png ? QByteArrayLiteral("image/png") : QByteArrayLiteral("image/jpeg")};
    if (image.hasAlphaChannel())
        return unexpected(Refusal::TooLarge);
    for (const int quality : smallerJpegQualities) {
        std::optional<QByteArray> smaller = encoded(image, "jpeg", quality);
        if (smaller && smaller->size() <= maxUploadBytes)
            return Reencoded{std::move(*smaller), QByteArrayLiteral("image/jpeg")};
    }
    return unexpected(Refusal::TooLarge);
}

} // namespace

QStringList AppModel::deckUsages(const QString &deckId) const
{
    const AccountRuntime &rt = current();
    QStringList usages;
    for (const RichMenuDesign &design : rt.richMenus()) {
        for (const RichMenuTab &tab : design.tabs) {
            for (const RichMenuArea &area : tab.areas) {
                if (area.action.deckId == deckId)
                    usages.append(QStringLiteral("選單「") + design.name + QStringLiteral("」的「") + area.title
                                  + QStringLiteral("」"));
            }
        }
    }
    for (const ContentDeck &deck : rt.contentDecks()) {
        if (deck.id == deckId)
            continue;
        for (const ContentItem &item : deck.items) {
            for (const ContentButton &button : item.buttons) {
                if (button.action.deckId == deckId)
                    usages.append(QStringLiteral("內容組「") + deck.name + QStringLiteral("」的「") + button.title
                                  + QStringLiteral("」按鈕"));
            }
        }
    }
    return usages;
}

QStringList AppModel::mediaUsages(const QString &url) const
{
    QStringList usages;
    for (const ContentDeck &deck : current().contentDecks()) {
        for (const ContentItem &item : deck.items) {
            if (item.imageURL == url)
                usages.append(QStringLiteral("「") + deck.name + QStringLiteral("」的「") + item.title + QStringLiteral("」"));
        }
    }
    return usages;
}

QCoro::Task<std::optional<QString>> AppModel::validateContentDeck(ContentDeck deck)
{
    const QStringList findings = deck.issues();
    if (!findings.isEmpty())
        co_return findings.join(u'\n');
    QPointer<AccountRuntime> rt(&current());
    if (!rt->hasSecret() || !rt->hasToken())
        co_return QStringLiteral("尚未設定 LINE 憑證，無法向 LINE 檢查");
    QList<QList<LineOutgoing>> batches;
    switch (deck.kind) {
    case DeckKind::Text:
    case DeckKind::Carousel:
        batches.append(FlexBuilder::messages(deck, 1, 0, {}));
        break;
    case DeckKind::List:
        for (int page = 1; page <= deck.pageCount(); ++page)
            batches.append({FlexBuilder::listPage(deck, page)});
        break;
    case DeckKind::Tabs:
        for (int tab = 0; tab < deck.items.size(); ++tab)
            batches.append({FlexBuilder::tabCard(deck, tab)});
        break;
    }
    const std::shared_ptr<LineClient> line = rt->line();
    for (QList<LineOutgoing> &batch : batches) {
        const auto refused = co_await line->validateReply(std::move(batch));
        if (refused)
            co_return QStringLiteral("LINE 檢查沒有通過：") + *refused;
    }
    co_return std::nullopt;
}

QFuture<void> AppModel::applyMediaSettings(AccountRuntime &rt, const std::function<void(MediaSettings &)> &change)
{
    AppSettings edited = rt.settings();
    change(edited.media);
    rt.setSettings(edited);
    AppSettings saved = rt.savedSettings();
    change(saved.media);
    rt.setSavedSettings(saved);
    return writeSettingsField(rt, [change](AppSettings &s) { change(s.media); });
}

void AppModel::setMediaError(std::optional<QString> error)
{
    if (m_mediaError == error)
        return;
    m_mediaError = std::move(error);
    markChanged(Aspect::Media);
}

void AppModel::setMediaEnabling(bool enabling)
{
    if (m_mediaEnabling == enabling)
        return;
    m_mediaEnabling = enabling;
    markChanged(Aspect::Media);
}

QCoro::Task<> AppModel::enableMediaSpace()
{
    if (m_mediaEnabling)
        co_return;
    setMediaEnabling(true);
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(&current());
    const QString storeName = rt->settings().shop.name.isEmpty() ? rt->account().name : rt->settings().shop.name;
    const QString basicId = rt->botInfo() ? rt->botInfo()->basicId : QString();
    const auto client = std::make_shared<MediaClient>(m_global.imageHostingURL);
    const auto registered = co_await client->registerStore(storeName, basicId);
    if (gone(self))
        co_return;
    if (!rt) {
        setMediaEnabling(false);
        co_return;
    }
    if (!registered) {
        setMediaError(ErrorText::media(registered.error()));
        setMediaEnabling(false);
        co_return;
    }
    // Into the keyring on its own thread: the window goes on meanwhile.
    const QFuture<Expected<void, KeychainStore::KeychainError>> storing =
        rt->keychain().setAsync(registered->credential, KeychainStore::Key::MediaCredential);
    const Expected<void, KeychainStore::KeychainError> stored = co_await storing;
    if (gone(self))
        co_return;
    if (!rt) {
        setMediaEnabling(false);
        co_return;
    }
    if (!stored) {
        m_log.error(QStringLiteral("media"), QStringLiteral("無法存入金鑰圈：") + stored.error().description());
        setMediaError(ErrorText::keychain(stored.error().serviceUnavailable));
        setMediaEnabling(false);
        co_return;
    }
    const MediaClient::Registered details = *registered;
    // By value: a settings save under way applies the change again once written.
    QFuture<void> written = applyMediaSettings(*rt, [details](MediaSettings &media) {
        media.storeId = details.storeId;
        media.quotaBytes = details.quotaBytes;
        media.usedBytes = 0;
        media.imageCount = 0;
    });
    setMediaError(std::nullopt);
    m_log.info(QStringLiteral("media"), u'[' + rt->account().name + QStringLiteral("] 圖片空間已開通"));
    co_await written;
    if (gone(self))
        co_return;
    co_await refreshMediaUsage(rt);
    if (!gone(self))
        setMediaEnabling(false);
}

QCoro::Task<> AppModel::refreshMediaUsage(AccountRuntime *runtime)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(runtime ? runtime : &current());
    // Screenshot mode asks no image host: the demonstration's figures stay.
    if (m_snapshot || !rt)
        co_return;
    const QFuture<std::optional<QString>> reading = rt->keychain().getAsync(KeychainStore::Key::MediaCredential);
    const std::optional<QString> credential = co_await reading;
    if (gone(self) || !rt || !credential || credential->isEmpty())
        co_return;
    const auto client = std::make_shared<MediaClient>(m_global.imageHostingURL);
    const auto usage = co_await client->usage(*credential);
    if (gone(self) || !rt)
        co_return;
    if (!usage) {
        setMediaError(ErrorText::media(usage.error()));
        co_return;
    }
    const MediaClient::Usage figures = *usage;
    // By value, the moment taken once: a settings save under way applies the
    // change again once written, and the copies must stay alike.
    QFuture<void> written =
        applyMediaSettings(*rt, [figures, checkedAt = QDateTime::currentDateTimeUtc()](MediaSettings &media) {
            media.usedBytes = figures.usedBytes;
            media.quotaBytes = figures.quotaBytes;
            media.imageCount = figures.count;
            media.checkedAt = checkedAt;
        });
    setMediaError(std::nullopt);
    co_await written;
}

QCoro::Task<Expected<QString, MediaError>> AppModel::uploadMediaImage(QString path, QString accountId)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(accountId.isEmpty() ? currentOrNull() : runtime(accountId));
    const auto accountGone = [] {
        return unexpected(MediaError{QStringLiteral("gone"), QStringLiteral("這個帳號已經移除，圖片沒有上傳。")});
    };
    if (!rt)
        co_return accountGone();
    const QString account = rt->accountId();
    // From the keyring on its own thread: the window goes on meanwhile.
    const QFuture<std::optional<QString>> reading = rt->keychain().getAsync(KeychainStore::Key::MediaCredential);
    const std::optional<QString> credential = co_await reading;
    if (gone(self) || !rt)
        co_return accountGone();
    if (!credential || credential->isEmpty())
        co_return unexpected(MediaError{QStringLiteral("not_paired"), QStringLiteral("請先開通圖片空間")});
    // Read and written afresh on a worker: a photo of megapixels takes a while.
    auto prepare = [path]() -> Expected<Reencoded, MediaError> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return unexpected(MediaError{QStringLiteral("unreadable"),
                                         QStringLiteral("讀不到這個檔案，請確認它還在，而且可以開啟。")});
        const QByteArray bytes = file.readAll();
        file.close();
        Expected<Reencoded, Refusal> picture = reencode(bytes);
        if (!picture && picture.error() == Refusal::TooLarge)
            return unexpected(MediaError{QStringLiteral("too_large"),
                                         QStringLiteral("這張圖片重新存檔後超過 10 MB，LINE 不接受。請先縮小圖片（或去掉透明背景）再上傳。")});
        if (!picture)
            return unexpected(MediaError{QStringLiteral("unreadable"), QStringLiteral("這個檔案不是可讀取的圖片")});
        return std::move(*picture);
    };
    QFuture<Expected<Reencoded, MediaError>> preparing = QtConcurrent::run(std::move(prepare));
    Expected<Reencoded, MediaError> picture = co_await preparing;
    if (!picture)
        co_return unexpected(picture.error());
    if (gone(self) || !rt)
        co_return accountGone();
    const auto client = std::make_shared<MediaClient>(m_global.imageHostingURL);
    const auto uploaded = co_await client->upload(std::move(picture->data), std::move(picture->contentType), *credential);
    if (!uploaded)
        co_return unexpected(uploaded.error());
    if (gone(self) || !rt)
        co_return uploaded->url;
    const MediaClient::Uploaded answer = *uploaded;
    const MediaAsset asset{answer.url, answer.key, answer.bytes, answer.width, answer.height,
                           QDateTime::currentDateTimeUtc()};
    QCoro::Task<std::optional<QString>> recording =
        writeStore(account, [asset](KnowledgeStore &store) { return store.saveMediaAsset(asset); },
                   QStringLiteral("media"), QStringLiteral("無法記下上傳的圖片 ") + answer.key + QStringLiteral("："));
    const std::optional<QString> unrecorded = co_await recording;
    if (gone(self))
        co_return answer.url;
    if (unrecorded) {
        // Nothing here would know the picture, and it would take the space's
        // room for ever: it goes from the host again.
        const auto withdrawn = co_await client->deleteItem(answer.key, *credential);
        if (!withdrawn && !gone(self))
            m_log.warning(QStringLiteral("media"), QStringLiteral("無法收回沒有記下的圖片 ") + answer.key
                                                        + QStringLiteral("：") + withdrawn.error().message);
        co_return unexpected(MediaError{QStringLiteral("not_recorded"),
                                        QStringLiteral("圖片沒能記進圖片空間的清單，已經收回，請再上傳一次：") + *unrecorded});
    }
    if (!rt)
        co_return answer.url;
    QFuture<void> shown = rt->reloadRichMenus();
    co_await shown;
    if (gone(self) || !rt)
        co_return answer.url;
    m_log.info(QStringLiteral("media"), u'[' + rt->account().name + QStringLiteral("] 上傳圖片 ") + answer.key
                                            + QStringLiteral("（") + QString::number(answer.bytes / 1024)
                                            + QStringLiteral(" KB）"));
    co_await refreshMediaUsage(rt);
    co_return answer.url;
}

QCoro::Task<std::optional<QString>> AppModel::deleteMediaAsset(MediaAsset asset, QString accountId)
{
    const WriteCount counted(this);
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(accountFor(accountId));
    if (!rt)
        co_return QStringLiteral("這個帳號已經移除，圖片沒有刪除。");
    const QString account = rt->accountId();
    const QFuture<std::optional<QString>> reading = rt->keychain().getAsync(KeychainStore::Key::MediaCredential);
    const std::optional<QString> credential = co_await reading;
    if (gone(self) || !rt)
        co_return QStringLiteral("這個帳號已經移除，圖片沒有刪除。");
    if (!credential || credential->isEmpty())
        co_return QStringLiteral("請先開通圖片空間");
    const auto client = std::make_shared<MediaClient>(m_global.imageHostingURL);
    const auto deleted = co_await client->deleteItem(asset.key, *credential);
    if (!deleted && deleted.error().code != u"not_found")
        co_return ErrorText::media(deleted.error());
    if (gone(self) || !rt)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> forgetting =
        writeStore(account, [url = asset.url](KnowledgeStore &store) { return store.deleteMediaAsset(url); },
                   QStringLiteral("media"), QStringLiteral("無法從清單拿掉已刪除的圖片 ") + asset.key + QStringLiteral("："));
    const std::optional<QString> unrecorded = co_await forgetting;
    if (gone(self) || !rt)
        co_return unrecorded;
    // Either way the list shows what the database holds.
    QFuture<void> shown = rt->reloadRichMenus();
    co_await shown;
    if (gone(self) || !rt)
        co_return unrecorded;
    if (unrecorded)
        co_return QStringLiteral("圖片已從圖片空間刪除，但這裡的清單沒有更新：") + *unrecorded;
    co_await refreshMediaUsage(rt);
    co_return std::nullopt;
}

} // namespace OstrelApp
