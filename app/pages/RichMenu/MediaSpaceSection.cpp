/*
 * Builds and drives the image space page as three cards, of which either the enable card or the
 * usage and picture cards show, depending on m_paired. Clicks start coroutines on AppModel, and
 * the results mostly come back through its change signals, which end in readPairing() or redraw().
 * readPairing() settles the paired flag off the GUI thread, redraw() copies model state into the
 * widgets, and redrawAssets() matches the tiles to the stored pictures by address. Uploads run one
 * at a time in a coroutine that may outlive the widget, so it holds a guarded pointer and checks
 * it again after each wait.
 */
#include "app/pages/RichMenu/MediaSpaceSection.h"

#include "app/model/AppModel.h"
#include "app/pages/RichMenu/PictureBox.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/CopyButton.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QCoro/QCoroTask>

#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// One panel function shared by the whole process, held in a function-local static so that it is
// built on first use. While it is empty, pickAndUpload() falls back to the real file chooser.
MediaSpaceSection::OpenPanel &openPanel()
{
    static MediaSpaceSection::OpenPanel panel;
    return panel;
}

// SI units count in thousands, so 1500000 bytes read as 1.5 MB with one decimal; the decimal sign
// follows the default locale.
QString bytesText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Text that may run long, such as an error from the model, wraps here instead of widening the
// card.
TextLabel *line(const QString &text, qreal size, const DynamicColor &color, QWidget *parent)
{
    auto *label = new TextLabel(text, size, QFont::Normal, color, parent);
    label->setWordWrap(true);
    return label;
}

// Gives a card one padded inner widget and hands its layout back through the reference parameter.
// Callers use the returned widget as parent for the rows they add.
QWidget *body(Card *card, int spacing, QVBoxLayout *&layout)
{
    auto *inner = new QWidget(card);
    layout = new QVBoxLayout(inner);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(spacing);
    card->addRow(inner);
    return inner;
}

} // namespace

// Applies to every section in the process, not to one instance. Passing an empty function brings
// the real chooser back.
void MediaSpaceSection::setOpenPanel(OpenPanel panel)
{
    openPanel() = std::move(panel);
}

// The height is fixed at 6 because paintEvent() rounds with radius 3, half of it, which gives the
// bar fully round ends. Horizontally it takes whatever width the layout offers.
UsageBar::UsageBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("usageBar"));
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The alarm is judged on the raw ratio, the drawn value on the clamped one. With 250 MB used of
// 200 MB the ratio is 1.25, so the bar is full and red. The limit itself does not alarm: 180 of
// 200 gives 0.9, which is not above 0.9.
void UsageBar::setRatio(double ratio)
{
    m_value = std::clamp(ratio, 0.0, 1.0);
    m_alarm = ratio > 0.9;
    update();
}

QSize UsageBar::sizeHint() const
{
    return {200, 6};
}

// Draws the empty track first and the filled part over it. A filled part narrower than 6 px could
// not hold both round ends, so small values are widened: 1% of a 200 px bar would be 2 px and is
// drawn as 6. A value of 0 stops after the track, so an empty space shows no dot.
void UsageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::field().resolve());
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    if (m_value <= 0)
        return;
    painter.setBrush((m_alarm ? namedColor(NamedColor::Red) : Theme::line()).resolve());
    painter.drawRoundedRect(QRectF(0, 0, std::max(6.0, width() * m_value), height()), 3, 3);
}

// Builds all three cards once, whatever the pairing state; redraw() later only shows, hides and
// fills them. The signal connections come last, when the widgets their handlers touch exist.
MediaSpaceSection::MediaSpaceSection(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mediaSpaceSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // QUrl gives an empty host for an empty setting and also for one without a scheme, which it
    // parses as a path. Both cases show the fallback text. The host is read here once, so a later
    // change of the setting does not alter this callout.
    QString host = QUrl(m_model.global().imageHostingURL).host();
    if (host.isEmpty())
        host = tr("尚未設定圖片服務");
    column->addWidget(new Callout(tr("卡片裡的圖片要放在網址固定的地方，顧客的手機才看得到。Vorsk圖片空間把圖片存在 Cloudflare R2（")
                                      + host + tr("），網址永遠不變。上傳時會自動縮小、去除拍攝地點等資訊。"),
                                  QStringLiteral("photo.on.rectangle.angled"), namedColor(NamedColor::Blue), this));

    // Not paired yet.
    m_enableCard = new Card({tr("開通圖片空間"), tr("每個官方帳號開通一次"), QStringLiteral("key.horizontal.fill"),
                             namedColor(NamedColor::Indigo)},
                            this);
    m_enableCard->setObjectName(QStringLiteral("mediaEnableCard"));
    // body() fills this pointer in; it is null until then. The usage and picture cards below
    // follow the same pattern.
    QVBoxLayout *enable = nullptr;
    QWidget *enableBody = body(m_enableCard, 14, enable);
    auto *points = new QVBoxLayout;
    points->setSpacing(6);
    for (const QString &text : {tr("・按下方按鈕就開通，不用另外申請。"), tr("・每個官方帳號預設 200 MB，約可放 1000 張卡片圖片。"),
                                tr("・只有你上傳的圖片會存到圖片空間，顧客的訊息與知識庫都不會。")})
        points->addWidget(line(text, 12.5, namedColor(NamedColor::SecondaryText), enableBody));
    enable->addLayout(points);
    // Starts empty; redraw() fills it from the model's media error and hides it when there is
    // none. The same error also goes to m_usageError, so it is visible on whichever card is
    // showing.
    m_enableError = line(QString(), 12, namedColor(NamedColor::Red), enableBody);
    m_enableError->setObjectName(QStringLiteral("mediaEnableError"));
    enable->addWidget(m_enableError);
    auto *enableRow = new QHBoxLayout;
    m_enable = new KitButton(tr("開通圖片空間"), KitButton::Style::Prominent, enableBody);
    m_enable->setObjectName(QStringLiteral("enableMedia"));
    m_enable->setSymbol(QStringLiteral("sparkles"));
    m_enable->setTint(Theme::line());
    enableRow->addWidget(m_enable);
    m_enableSpinner = new Spinner(14, enableBody);
    enableRow->addWidget(m_enableSpinner);
    enableRow->addStretch(1);
    enable->addLayout(enableRow);
    column->addWidget(m_enableCard);

    // Paired: usage.
    m_usageCard = new Card({tr("圖片空間"), tr("已開通"), QStringLiteral("externaldrive.fill.badge.checkmark"), Theme::line()},
                           this);
    m_usageCard->setObjectName(QStringLiteral("mediaUsageCard"));
    m_refresh = new KitButton(QString(), KitButton::Style::Borderless);
    m_refresh->setObjectName(QStringLiteral("refreshMediaUsage"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setAccessibleName(tr("重新讀取用量"));
    m_refresh->setToolTip(tr("重新讀取用量"));
    m_usageCard->setAccessory(m_refresh);
    QVBoxLayout *usage = nullptr;
    QWidget *usageBody = body(m_usageCard, 10, usage);
    m_bar = new UsageBar(usageBody);
    usage->addWidget(m_bar);
    auto *figures = new QHBoxLayout;
    m_usage = new TextLabel(QString(), 12.5, QFont::Normal, namedColor(NamedColor::PrimaryText), usageBody);
    m_usage->setObjectName(QStringLiteral("mediaUsageLine"));
    figures->addWidget(m_usage, 1);
    m_checked = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::TertiaryText), usageBody);
    m_checked->setObjectName(QStringLiteral("mediaCheckedLine"));
    figures->addWidget(m_checked);
    usage->addLayout(figures);
    m_usageError = line(QString(), 12, namedColor(NamedColor::Red), usageBody);
    m_usageError->setObjectName(QStringLiteral("mediaUsageError"));
    usage->addWidget(m_usageError);
    auto *uploadRow = new QHBoxLayout;
    uploadRow->setSpacing(8);
    m_upload = new KitButton(tr("上傳圖片"), KitButton::Style::Bordered, usageBody);
    m_upload->setObjectName(QStringLiteral("uploadMedia"));
    m_upload->setSymbol(QStringLiteral("square.and.arrow.up"));
    uploadRow->addWidget(m_upload);
    m_uploadSpinner = new Spinner(14, usageBody);
    uploadRow->addWidget(m_uploadSpinner);
    // Holds the progress of the running batch and, after it, the result of the last successful
    // file. redraw() hides it while it has no text.
    m_step = line(QString(), 12, namedColor(NamedColor::SecondaryText), usageBody);
    m_step->setObjectName(QStringLiteral("mediaUploadStep"));
    uploadRow->addWidget(m_step, 1);
    usage->addLayout(uploadRow);
    column->addWidget(m_usageCard);

    // Paired: the pictures.
    m_assetsCard = new Card({tr("已上傳的圖片"), tr("這台電腦上傳過的圖片"), QStringLiteral("photo.stack"),
                             namedColor(NamedColor::Indigo)},
                            this);
    m_assetsCard->setObjectName(QStringLiteral("mediaAssetsCard"));
    QVBoxLayout *assets = nullptr;
    QWidget *assetsBody = body(m_assetsCard, 12, assets);
    m_emptyAssets = line(tr("還沒有圖片。在內容組的卡片裡按「上傳圖片」，或按上方的「上傳圖片」。"), 12.5,
                         namedColor(NamedColor::SecondaryText), assetsBody);
    m_emptyAssets->setObjectName(QStringLiteral("mediaEmpty"));
    assets->addWidget(m_emptyAssets);
    // The grid has its own widget so that redrawAssets() can hide it as a whole and show the empty
    // hint in its place.
    m_grid = new QWidget(assetsBody);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(12);
    m_gridLayout->setVerticalSpacing(12);
    assets->addWidget(m_grid);
    column->addWidget(m_assetsCard);

    // Sits below the cards and outside them, so upload and deletion failures stay readable
    // whichever cards are shown.
    m_message = new Callout(QString(), QStringLiteral("info.circle.fill"), namedColor(NamedColor::Orange), this);
    m_message->setObjectName(QStringLiteral("mediaMessage"));
    m_message->hide();
    column->addWidget(m_message);

    // A click while enabling is already under way is dropped. QCoro tasks start running at once,
    // up to their first wait, so the redraw after the call shows any state the model has already
    // set. The pairing is read again when the task ends, whether it worked or not.
    connect(m_enable, &KitButton::clicked, this, [this] {
        if (m_model.mediaEnabling())
            return;
        QCoro::connect(m_model.enableMediaSpace(), this, [this] { readPairing(); });
        redraw();
    });
    // No result is handled here: new figures and errors arrive through the change signals below.
    connect(m_refresh, &KitButton::clicked, this, [this] {
        if (AccountRuntime *rt = m_model.runtime(m_accountId))
            QCoro::connect(m_model.refreshMediaUsage(rt), this, [] {});
    });
    connect(m_upload, &KitButton::clicked, this, &MediaSpaceSection::pickAndUpload);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Media)
            redraw();
    });
    // Pairing rests on both the settings and the stored credential, so a change to either reads it
    // again; readPairing() redraws by itself, which is why the branches exclude each other. A
    // change in the rich menus needs the redraw alone.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId != m_accountId)
            return;
        if (aspects & (AccountRuntime::Aspect::Settings | AccountRuntime::Aspect::Credentials))
            readPairing();
        else if (aspects & AccountRuntime::Aspect::RichMenus)
            redraw();
    });
}

// Setting the same account again does nothing, so the page keeps its state. An empty id passes
// through even when it equals the current one, because m_accountId starts out empty and the first
// call must still draw the page. Clearing m_paired hides the previous account's cards while the
// new reading runs, and makes that reading count as a first showing, which fetches the usage.
void MediaSpaceSection::setAccount(const QString &accountId)
{
    if (accountId == m_accountId && !accountId.isEmpty())
        return;
    m_accountId = accountId;
    m_paired = false;
    readPairing();
}

// Starts an asynchronous read of the credential and decides the paired state when it finishes.
// Until then the page is drawn with the state it had before.
void MediaSpaceSection::readPairing()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt) {
        redraw();
        return;
    }
    // The keyring answers off the GUI thread; only the newest reading counts.
    const quint64 reading = ++m_pairingRead;
    // Remembered from before the reading so that usage is fetched only on the step from unpaired
    // to paired. The usage figures live in the settings, and a change of the settings leads back
    // here; without this check each refresh could start the next one.
    const bool wasPaired = m_paired;
    // Connected before setFuture() below, so a future that is already finished still reports. The
    // watcher deletes itself in the handler before the check for a newer reading, so outdated
    // readings are freed as well.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reading, wasPaired] {
        watcher->deleteLater();
        if (reading != m_pairingRead)
            return;
        // Looked up again, not captured, because the account may have lost its runtime while the
        // keyring was answering. Paired needs all three: a runtime, a store id in its settings and
        // a stored credential.
        const AccountRuntime *now = m_model.runtime(m_accountId);
        m_paired = now && !now->settings().media.storeId.isEmpty() && watcher->result().has_value();
        redraw();
        // Shown paired: the usage is read again (once per showing).
        if (m_paired && !wasPaired)
            QCoro::connect(m_model.refreshMediaUsage(m_model.runtime(m_accountId)), this, [] {});
    });
    watcher->setFuture(rt->keychain().getAsync(KeychainStore::Key::MediaCredential));
    redraw();
}

// Copies the present state into the widgets and starts no work, so it may be called as often as
// needed. Visibility and errors come first because they also apply without a runtime; the figures
// after the early return need one.
void MediaSpaceSection::redraw()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    m_enableCard->setVisible(!m_paired);
    m_usageCard->setVisible(m_paired);
    m_assetsCard->setVisible(m_paired);
    const std::optional<QString> &error = m_model.mediaError();
    const bool enabling = m_model.mediaEnabling();
    m_enable->setVisible(!enabling);
    m_enable->setEnabled(!enabling);
    m_enableSpinner->setVisible(enabling);
    m_enableError->setVisible(error.has_value());
    m_enableError->setText(error.value_or(QString()));
    m_usageError->setVisible(error.has_value());
    m_usageError->setText(error.value_or(QString()));
    m_upload->setVisible(!m_uploading);
    m_uploadSpinner->setVisible(m_uploading);
    m_step->setVisible(!m_step->text().isEmpty());
    if (!rt)
        return;
    const MediaSettings &media = rt->settings().media;
    // A quota of 0, as before any usage is known, would divide by zero, so the bar stays empty.
    m_bar->setRatio(media.quotaBytes > 0 ? double(media.usedBytes) / double(media.quotaBytes) : 0.0);
    m_usage->setText(tr("已用 ") + bytesText(media.usedBytes) + tr("／") + bytesText(media.quotaBytes) + tr("・")
                     + QString::number(media.imageCount) + tr(" 張"));
    // The time is hidden until a check has been made. The wording is relative to now and is worked
    // out on each redraw, not by a timer.
    m_checked->setVisible(media.checkedAt.has_value());
    if (media.checkedAt)
        m_checked->setText(tr("更新於 ") + relativeDescription(media.checkedAt, QDateTime::currentDateTime()));
    redrawAssets();
}

// Brings the tiles in line with the account's pictures, keyed by address. Tiles whose picture is
// still listed are kept, so their images are not loaded again on each redraw; the others are
// dropped and new ones are made.
void MediaSpaceSection::redrawAssets()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    const QList<MediaAsset> assets = rt ? rt->mediaAssets() : QList<MediaAsset>();
    m_emptyAssets->setVisible(assets.isEmpty());
    m_grid->setVisible(!assets.isEmpty());
    QSet<QString> present;
    for (const MediaAsset &asset : assets)
        present.insert(asset.url);
    // The tile is hidden first because deleteLater() waits for the event loop and it would stay
    // visible until then. Its trash button is a child and goes with it, so the entry in m_deletes
    // has to leave in the same step or it would point at a deleted button. erase() returns the
    // next iterator, hence the loop without an increment in its head.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!present.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            m_deletes.remove(it.key());
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    // Deleting a layout item leaves its widget alive. The grid is emptied so that kept tiles can
    // move up when an earlier picture is gone.
    while (m_gridLayout->count() > 0)
        delete m_gridLayout->takeAt(0);
    for (int i = 0; i < assets.size(); ++i) {
        const MediaAsset &asset = assets.at(i);
        QWidget *tile = m_tiles.value(asset.url);
        if (!tile) {
            tile = new QWidget(m_grid);
            tile->setObjectName(QStringLiteral("mediaTile"));
            auto *layout = new QVBoxLayout(tile);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(4);
            // The picture fills a box 96 px high, on the field colour while it loads.
            auto *picture = new PictureBox(tile);
            picture->setFixedHeight(96);
            picture->setMinimumWidth(120);
            picture->load(asset.url);
            layout->addWidget(picture);
            auto *row = new QHBoxLayout;
            row->setSpacing(4);
            auto *size = new TextLabel(QString::number(asset.width) + u'×' + QString::number(asset.height) + u"・"
                                           + bytesText(asset.bytes),
                                       10.5, QFont::Normal, namedColor(NamedColor::SecondaryText), tile);
            row->addWidget(size, 1);
            auto *copy = new CopyButton(asset.url, tile);
            copy->setAccessibleName(tr("複製網址"));
            row->addWidget(copy);
            auto *trash = new KitButton(QString(), KitButton::Style::Borderless, tile);
            trash->setObjectName(QStringLiteral("deleteMedia"));
            trash->setSymbol(QStringLiteral("trash"));
            trash->setLabelColor(namedColor(NamedColor::Red));
            trash->setControlSize(KitButton::Size::Small);
            trash->setAccessibleName(tr("刪除這張圖片"));
            // The handler keeps its own copy of the address, since the list it comes from is local
            // to this call.
            const QString url = asset.url;
            connect(trash, &KitButton::clicked, this, [this, url] { askToDelete(url); });
            row->addWidget(trash);
            layout->addLayout(row);
            m_tiles.insert(asset.url, tile);
            m_deletes.insert(asset.url, trash);
        }
        // Fills row by row: with 5 columns, the picture at index 7 goes to row 1, column 2.
        m_gridLayout->addWidget(tile, i / tileColumns, i % tileColumns, Qt::AlignTop);
        tile->show();
    }
    // Equal stretch on all columns, including empty ones, keeps a single picture at about a fifth
    // of the width instead of letting it fill the row.
    for (int c = 0; c < tileColumns; ++c)
        m_gridLayout->setColumnStretch(c, 1);
}

// Walks the account's list because m_tiles is a hash and has no order of its own.
QStringList MediaSpaceSection::tileAddresses() const
{
    QStringList out;
    if (const AccountRuntime *rt = m_model.runtime(m_accountId)) {
        for (const MediaAsset &asset : rt->mediaAssets()) {
            if (m_tiles.contains(asset.url))
                out.append(asset.url);
        }
    }
    return out;
}

// Null when no tile has this address.
KitButton *MediaSpaceSection::deleteButton(const QString &url) const
{
    return m_deletes.value(url);
}

// No value clears and hides the callout. A successful deletion passes none and so removes an older
// message; a successful upload does not touch it, so a failure earlier in the batch stays
// readable.
void MediaSpaceSection::setMessage(const std::optional<QString> &text)
{
    m_message->setText(text.value_or(QString()));
    m_message->setVisible(text.has_value());
}

// One batch at a time: m_uploading is set before the coroutine starts and cleared after its last
// file. Cancelling the chooser gives an empty list and changes nothing.
void MediaSpaceSection::pickAndUpload()
{
    if (m_uploading)
        return;
    const QStringList files = openPanel() ? openPanel()(this) : PictureFiles::chooseMany(this);
    if (files.isEmpty())
        return;
    m_uploading = true;
    redraw();
    // One file after another; a failure names its file and the batch goes on.
    auto batch = [](QPointer<MediaSpaceSection> self, AppModel *model, QStringList files) -> QCoro::Task<> {
        for (int i = 0; i < files.size(); ++i) {
            if (!self)
                co_return;
            const QString name = QFileInfo(files.at(i)).fileName();
            self->m_step->setText(tr("上傳中（") + QString::number(i + 1) + tr("／") + QString::number(files.size())
                                  + tr("）：") + name + tr("，先重新存檔、去除拍攝資訊…"));
            self->redraw();
            QString path = files.at(i);
            const Expected<QString, MediaError> uploaded = co_await model->uploadMediaImage(std::move(path));
            if (!self)
                co_return;
            // The failed file is skipped, not the batch: if the second of three fails, its name
            // and error go to the callout and the third is still sent.
            if (!uploaded) {
                self->setMessage(name + tr("：") + uploaded.error().message);
                continue;
            }
            // The size it went with, after it was written afresh.
            QString sent;
            if (const AccountRuntime *rt = model->runtime(self->m_accountId)) {
                for (const MediaAsset &asset : rt->mediaAssets()) {
                    if (asset.url == *uploaded)
                        sent = tr("（") + bytesText(asset.bytes) + tr("）");
                }
            }
            self->m_step->setText(tr("已上傳 ") + name + sent);
        }
        if (self) {
            self->m_uploading = false;
            self->redraw();
        }
    };
    QCoro::connect(batch(QPointer<MediaSpaceSection>(this), &m_model, files), this, [] {});
}

// Asks before deleting, with a warning that names cards still using the picture. An address that
// is no longer in the account's list ends quietly without a dialog.
void MediaSpaceSection::askToDelete(const QString &url)
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return;
    std::optional<MediaAsset> asset;
    for (const MediaAsset &each : rt->mediaAssets()) {
        if (each.url == url)
            asset = each;
    }
    if (!asset)
        return;
    QString message;
    // At most three cards are named: of five, the first three appear and the other two are left
    // out, which keeps the dialog short.
    const QStringList usages = m_model.mediaUsages(url);
    if (!usages.isEmpty())
        message = tr("這些卡片正在使用：") + usages.mid(0, 3).join(QStringLiteral("、")) + tr("。") + u'\n';
    message += tr("已經送出的訊息如果用過這張圖，刪除後會破圖。");
    // The handler gets its own copy of the picture, because the answer comes later and the
    // account's list may have changed by then.
    const MediaAsset chosen = *asset;
    ConfirmDialog::ask(this, {tr("刪除這張圖片？"), message, tr("刪除"), true}, [this, chosen] {
        QCoro::connect(m_model.deleteMediaAsset(chosen, m_accountId), this,
                       [this](const std::optional<QString> &failure) { setMessage(failure); });
    });
}

} // namespace OstrelApp
