/*
 * Turns a stored media attachment into a widget: a picture thumbnail, a voice chip, a video
 * preview, a file row or a sticker. InboundAttachmentView picks the builder by kind, and file
 * names pass through inboundPath, whose empty answer selects a placeholder or a version without
 * open and play controls. Pictures are decoded by loadPicture on a pool thread, and a
 * QFutureWatcher owned by the widget brings the result back to the GUI thread. Voice plays inside
 * the chip through AudioPlayback, while originals, videos and files are handed to DesktopActions.
 * Paths are resolved once, against the account that is current when the widget is built.
 */
#include "app/pages/Chat/InboundMediaViews.h"

#include "app/model/AppModel.h"
#include "app/pages/Chat/ChatSupport.h"
#include "app/ui/IconProvider.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLocale>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace OstrelApp {

using Ostrel::InboundMedia::Attachment;
using Ostrel::InboundMedia::Kind;

// Runs on a pool thread, so it keeps to QImageReader and QImage and touches no widget or pixmap. A
// file that cannot be read gives a null image, which callers must test with isNull().
LoadedPicture loadPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    LoadedPicture picture;
    picture.image = reader.read();
    // Taken from the decoded image, not from the reader, because the stored orientation may swap
    // the sides: a 4000x3000 photo marked as turned by 90 degrees arrives here as 3000x4000.
    picture.size = picture.image.size();
    return picture;
}

// Gives no path for an empty name, when no account is current, or when storedFilePath gives none.
// Callers that must tell "never stored" from "no longer available" have to test the name for
// emptiness themselves, as InboundImageView does.
std::optional<QString> inboundPath(const AppModel &model, const QString &file)
{
    if (file.isEmpty())
        return std::nullopt;
    const AccountRuntime *rt = model.currentOrNull();
    if (!rt)
        return std::nullopt;
    // Only names the system stores become paths: a name read from the database
    // never points outside the account's media folder.
    return Ostrel::InboundMedia::storedFilePath(rt->inboundDirectory(), file);
}

namespace {

constexpr qreal bubbleRadius = 16;

// Opens its own painter on the widget, so it may be called only from that widget's paintEvent and
// while no other painter is active on it.
void paintChipSurface(QWidget *widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    KitPaint::roundedPanel(painter, QRectF(widget->rect()), bubbleRadius, Theme::bubbleCustomer().resolve(),
                           Theme::border().resolve());
}

// The picture of `path`, decoded off the GUI thread, then scaled on arrival to
// the size `fit` gives for it; `failed` runs when there is no picture.
class AsyncPicture : public QWidget
{
public:
    // Fit shows the whole picture centred and may leave margins in the box; Fill covers the box
    // and crops what sticks out.
    enum class Mode { Fit, Fill };

    AsyncPicture(const QString &path, QSize box, Mode mode, qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_box(box)
        , m_mode(mode)
        , m_radius(radius)
    {
        setFixedSize(box);
        // Connected before setFuture so that a decode that ends at once is not missed. The signal
        // arrives through the event loop, never inside this constructor, which leaves the creator
        // time to call onFailure. The watcher is a member, so a result for a destroyed widget is
        // dropped.
        connect(&m_watcher, &QFutureWatcher<LoadedPicture>::finished, this, [this] {
            const LoadedPicture picture = m_watcher.result();
            m_image = picture.image;
            m_done = true;
            // The image and m_done are set before the callback, so hasPicture() and isDone()
            // already give the final answer inside it.
            if (m_image.isNull() && m_failed)
                m_failed();
            update();
        });
        m_watcher.setFuture(QtConcurrent::run(loadPicture, path));
    }

    // Must be called before control returns to the event loop: a callback registered after the
    // decode has finished is not run.
    void onFailure(std::function<void()> failed) { m_failed = std::move(failed); }
    bool hasPicture() const { return !m_image.isNull(); }
    bool isDone() const { return m_done; }

protected:
    // Paints nothing until a picture is there, which lets the parent's background show through.
    // The image is kept at full size and scaled here at each paint.
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QRectF target(rect());
        const QSizeF image = m_image.size();
        QRectF source(QPointF(), image);
        // The largest size with the picture's proportions that fits the box, used by Fit: a
        // 240x160 picture in a 120x120 box is drawn at 120x80, 20 px below the top edge.
        QSizeF drawn = image.scaled(target.size(), Qt::KeepAspectRatio);
        if (m_mode == Mode::Fill) {
            // Fill works in the picture's own pixels: it finds the largest area with the box's
            // proportions and takes it from the middle. For a 220x140 box and a 1100x1400 picture
            // that is 1100x700, starting 350 px from the top; it is then scaled to the box.
            const QSizeF cover = target.size().scaled(image, Qt::KeepAspectRatio);
            source = QRectF(QPointF((image.width() - cover.width()) / 2, (image.height() - cover.height()) / 2), cover);
        } else {
            target = QRectF(QPointF(target.x() + (target.width() - drawn.width()) / 2,
                                    target.y() + (target.height() - drawn.height()) / 2),
                            drawn);
        }
        // The clip follows the drawn area, so under Fit the corners of the picture are rounded,
        // not those of the box.
        if (m_radius > 0) {
            QPainterPath clip;
            clip.addRoundedRect(target, m_radius, m_radius);
            painter.setClipPath(clip);
        }
        painter.drawImage(target, m_image, source);
    }

private:
    QSize m_box;
    Mode m_mode;
    qreal m_radius;
    QImage m_image;
    bool m_done = false;
    std::function<void()> m_failed;
    QFutureWatcher<LoadedPicture> m_watcher;
};

} // namespace

// ---- media chip --------------------------------------------------------------

MediaChip::MediaChip(const QString &icon, const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mediaChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(new IconView(icon, 12.5, namedColor(NamedColor::SecondaryText), this));
    m_title = new TextLabel(title, 12.5, QFont::Normal, namedColor(NamedColor::PrimaryText), this);
    m_title->setObjectName(QStringLiteral("mediaChipTitle"));
    row->addWidget(m_title);
    // Without a detail no label is made, so the row keeps no spacing for it, and detail() answers
    // with a null string.
    if (!detail.isEmpty()) {
        m_detail = new TextLabel(detail, 11, QFont::Normal, namedColor(NamedColor::TertiaryText), this);
        m_detail->setObjectName(QStringLiteral("mediaChipDetail"));
        row->addWidget(m_detail);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString MediaChip::title() const
{
    return m_title->text();
}

QString MediaChip::detail() const
{
    return m_detail ? m_detail->text() : QString();
}

void MediaChip::paintEvent(QPaintEvent *)
{
    paintChipSurface(this);
}

// ---- picture -----------------------------------------------------------------

QSize InboundImageView::thumbnailSize(const QSize &size)
{
    // Shrinks to fit 260x320 and never enlarges, since the scale is capped at 1. A 4000x3000
    // picture has the factors 0.065 and 0.107, takes the smaller and becomes 260x195; a 100x80 one
    // stays as it is. An empty size gets a 200x150 frame.
    const qreal w = size.width();
    const qreal h = size.height();
    if (w <= 0 || h <= 0)
        return QSize(200, 150);
    const qreal scale = std::min({260.0 / w, 320.0 / h, 1.0});
    return QSize(qRound(w * scale), qRound(h * scale));
}

InboundImageView::InboundImageView(AppModel &model, const QString &file, QWidget *parent)
    : QWidget(parent)
    , m_path(inboundPath(model, file))
{
    setObjectName(QStringLiteral("inboundImage"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty name means there never was a file, while a name that gives no path counts as
    // cleared. Both return before a decode starts. Nobody can have connected yet, so the
    // stateChanged sent by showChip here goes unheard and the creator has to read the outcome from
    // the view.
    if (file.isEmpty()) {
        showChip(State::NotDownloaded);
        return;
    }
    if (!m_path) {
        showChip(State::Cleared);
        return;
    }
    // The placeholder's frame until the picture is decoded.
    setFixedSize(m_size);
    // The connection comes before setFuture, and loaded() runs on the GUI thread, where it may
    // resize the view and build child widgets.
    connect(&m_watcher, &QFutureWatcher<LoadedPicture>::finished, this, [this] { loaded(m_watcher.result()); });
    m_watcher.setFuture(QtConcurrent::run(loadPicture, *m_path));
}

// Ends the loading phase, either with a thumbnail or, when the file could not be decoded, with the
// same chip as a cleared picture.
void InboundImageView::loaded(const LoadedPicture &picture)
{
    if (picture.image.isNull()) {
        showChip(State::Cleared);
        return;
    }
    m_size = thumbnailSize(picture.size);
    // The thumbnail is scaled to device pixels: 260x195 at ratio 2 is stored as 520x390, and
    // setting the ratio on the image keeps its logical size at 260x195. The aspect ratio can be
    // ignored because m_size already carries the picture's proportions.
    const qreal ratio = devicePixelRatioF();
    // Scaled once to the pixels it is drawn at (the full picture is not kept).
    m_thumbnail = picture.image.scaled(m_size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_thumbnail.setDevicePixelRatio(ratio);
    setFixedSize(m_size);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("點一下打開原圖"));
    m_state = State::Thumbnail;
    updateGeometry();
    update();
    // Sent last, so a listener finds the new size, cursor and state in place.
    Q_EMIT stateChanged(m_state);
}

// Turns the view into a chip for good. It runs at most once per view, because the constructor's
// early returns never start the decode whose failure would call it again; a second call would try
// to install a second layout.
void InboundImageView::showChip(State state)
{
    m_state = state;
    m_chip = new MediaChip(QStringLiteral("photo"),
                           state == State::NotDownloaded ? tr("圖片（沒有下載成功）") : tr("圖片（已清除）"), QString(),
                           this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chip);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Replaces the frame that was reserved for the picture with the chip's own size.
    setFixedSize(m_chip->sizeHint());
    setToolTip(QString());
    unsetCursor();
    updateGeometry();
    Q_EMIT stateChanged(m_state);
}

QSize InboundImageView::sizeHint() const
{
    return m_chip ? m_chip->sizeHint() : m_size;
}

void InboundImageView::paintEvent(QPaintEvent *)
{
    // In these two states the chip child draws everything.
    if (m_state == State::NotDownloaded || m_state == State::Cleared)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    if (m_state == State::Loading) {
        painter.fillPath(shape, Theme::bubbleCustomer().resolve());
    } else {
        // The rounded clip applies to the picture alone; restoring the painter lets the border and
        // the badge be drawn unclipped.
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(box, m_thumbnail);
        painter.restore();
    }
    painter.setPen(QPen(Theme::border().resolve(), 1));
    painter.setBrush(Qt::NoBrush);
    // Moved inward by half the pen width, so the 1 px line lies wholly inside the widget instead
    // of losing its outer half at the edge.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (m_state == State::Thumbnail && m_hovering) {
        // The "open the original" badge in the bottom-trailing corner.
        const qreal side = 10 + 2 * 5;
        // The side is a 10 px symbol plus 5 px of padding on both sides, 20 px in total, kept 6 px
        // from the edges. On a 260x195 thumbnail the circle starts at (234, 169).
        const QRectF badge(box.right() - 6 - side, box.bottom() - 6 - side, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawEllipse(badge);
        IconProvider::shared().paint(painter, badge.adjusted(5, 5, -5, -5),
                                     QStringLiteral("arrow.up.left.and.arrow.down.right"), Qt::white);
    }
}

void InboundImageView::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void InboundImageView::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void InboundImageView::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed, even when the pointer has left it, so
    // the rectangle test lets the user cancel by dragging away. Placeholders and chips do not
    // react.
    if (m_state == State::Thumbnail && event->button() == Qt::LeftButton && m_path
        && rect().contains(event->position().toPoint()))
        DesktopActions::open(*m_path);
    QWidget::mouseReleaseEvent(event);
}

// ---- voice -------------------------------------------------------------------

AudioPlayback::AudioPlayback(QObject *parent)
    : QObject(parent)
{
}

// If a voice is still playing, this sends playingChanged(false) during destruction, so receivers
// must still be usable at that point.
AudioPlayback::~AudioPlayback()
{
    stop();
}

// The one place that changes m_playing. Equal values are swallowed, so a stop reported both by
// stop() and by the player gives one signal.
void AudioPlayback::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged(playing);
}

// Stopping the player may already report the end through its state signal; the call below then
// does nothing, and it covers the cases where no such signal comes.
void AudioPlayback::stop()
{
    if (m_player)
        m_player->stop();
    setPlaying(false);
}

// Starts `path`, or stops what is playing; in the second case the argument is not looked at.
void AudioPlayback::toggle(const QString &path)
{
    if (m_playing) {
        // The pause symbol means stop: a later start plays from the beginning.
        stop();
        return;
    }
    // A new player for every start; the previous one goes with its output.
    if (m_player) {
        // Disconnected first, so that stopping the old player is not taken for the end of the new
        // playback. Deletion waits for the event loop because toggle() may have been reached from
        // one of that player's own signals.
        m_player->disconnect(this);
        m_player->stop();
        m_player->deleteLater();
        m_output->deleteLater();
    }
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    QMediaPlayer *player = m_player;
    // Also fires when the voice reaches its end, which brings the play symbol back. The captured
    // pointer is compared with m_player so that a late signal from a replaced player cannot reset
    // the current one.
    connect(player, &QMediaPlayer::playbackStateChanged, this, [this, player](QMediaPlayer::PlaybackState state) {
        if (player == m_player && state == QMediaPlayer::StoppedState)
            setPlaying(false);
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, player, path](QMediaPlayer::Error error) {
        if (player != m_player || error == QMediaPlayer::NoError)
            return;
        // A file the player cannot play goes to the desktop's application for it.
        setPlaying(false);
        DesktopActions::open(path);
    });
    // Set only after both connections exist, since loading the source may report an error at once.
    player->setSource(QUrl::fromLocalFile(path));
    player->play();
    // An error raised during the two calls above has already been handled and must not be
    // overwritten with "playing". One that comes later is taken back by the error handler.
    setPlaying(player->error() == QMediaPlayer::NoError);
}

AudioChip::AudioChip(const std::optional<QString> &path, const QString &duration, const QString &note,
                     QWidget *parent)
    : QWidget(parent)
    , m_path(path)
{
    setObjectName(QStringLiteral("audioChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(10);
    m_play = new KitButton(QString(), KitButton::Style::Plain, this);
    m_play->setObjectName(QStringLiteral("playVoice"));
    m_play->setSymbol(QStringLiteral("play.circle.fill"));
    m_play->setSymbolSize(26);
    // Without a path the button is grey and disabled, and the label below explains why.
    m_play->setLabelColor(path ? Theme::line() : namedColor(NamedColor::Gray));
    m_play->setEnabled(path.has_value());
    connect(m_play, &KitButton::clicked, this, [this] {
        if (m_path)
            m_playback.toggle(*m_path);
    });
    // The symbol follows the playback and not the click, so it also returns to "play" after the
    // end of the voice, an error or a stop caused by hiding.
    connect(&m_playback, &AudioPlayback::playingChanged, this, [this](bool playing) {
        m_play->setSymbol(playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"));
    });
    row->addWidget(m_play);
    row->addWidget(new IconView(QStringLiteral("waveform"), 13, namedColor(NamedColor::SecondaryText), this));
    // The duration is shown only when there is a file to play. Otherwise the note takes
    // precedence, and an empty note is read as a download still under way.
    QString text;
    if (path)
        text = tr("語音 ") + duration;
    else if (!note.isEmpty())
        text = tr("語音（") + note + u'）';
    else
        text = tr("語音（下載中…）");
    m_label = new TextLabel(text, 12.5, QFont::Normal, namedColor(NamedColor::PrimaryText), this);
    m_label->setObjectName(QStringLiteral("voiceLabel"));
    row->addWidget(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString AudioChip::label() const
{
    return m_label->text();
}

void AudioChip::paintEvent(QPaintEvent *)
{
    paintChipSurface(this);
}

// Qt also delivers this when a parent is hidden, so a voice does not go on playing once its chip
// is out of view.
void AudioChip::hideEvent(QHideEvent *event)
{
    m_playback.stop();
    QWidget::hideEvent(event);
}

// ---- attachments ---------------------------------------------------------------

InboundAttachmentView::InboundAttachmentView(AppModel &model, const Attachment &attachment, QWidget *parent)
    : QWidget(parent)
    , m_attachment(attachment)
{
    setObjectName(QStringLiteral("inboundAttachment"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = nullptr;
    // Every case must set `content`, and there is no default, so a new kind needs its own case
    // here. The helper methods read m_attachment, which is why it is stored before the body runs.
    switch (attachment.kind) {
    case Kind::Image:
        content = new InboundImageView(model, attachment.file, this);
        break;
    case Kind::Video:
        content = videoView(model);
        break;
    case Kind::Audio:
        content = new AudioChip(inboundPath(model, attachment.file), attachment.durationText(), attachment.note, this);
        break;
    case Kind::File:
        content = fileRow(model);
        break;
    case Kind::Sticker:
        content = stickerView(model);
        break;
    }
    layout->addWidget(content);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Without a file this is a chip with the note or "downloading" text. With one it is a stack of
// three layers: the dark background, the preview if there is one, and the overlay. A click opens
// the video itself, not the preview.
QWidget *InboundAttachmentView::videoView(AppModel &model)
{
    const std::optional<QString> path = inboundPath(model, m_attachment.file);
    const QString duration = m_attachment.durationText();
    if (!path) {
        const QString title = duration.isEmpty() ? tr("影片") : tr("影片") + u' ' + duration;
        return new MediaChip(QStringLiteral("video"), title,
                             m_attachment.note.isEmpty() ? tr("下載中…") : m_attachment.note, this);
    }
    class VideoThumb : public QWidget
    {
    public:
        VideoThumb(const std::optional<QString> &preview, QString duration, QString file, QWidget *p)
            : QWidget(p)
            , m_duration(std::move(duration))
            , m_file(std::move(file))
        {
            setObjectName(QStringLiteral("videoThumbnail"));
            setFixedSize(220, 140);
            setCursor(Qt::PointingHandCursor);
            setToolTip(QObject::tr("點一下播放影片"));
            if (preview) {
                // size() is already 220x140 here because setFixedSize ran first; the overlay
                // relies on the same when it copies the parent's rectangle.
                m_picture = new AsyncPicture(*preview, size(), AsyncPicture::Mode::Fill, 14, this);
                m_picture->lower();
            }
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box(rect());
            QPainterPath shape;
            shape.addRoundedRect(box, 14, 14);
            // The dark fill, about 75% opaque (191 of 255), stands in while the preview loads and
            // stays when there is none or it cannot be decoded.
            if (!m_picture || !m_picture->hasPicture())
                painter.fillPath(shape, QColor(0, 0, 0, 191));
        }
        // Clicks on the preview end up here too, because that child leaves mouse events unhandled
        // and Qt passes them on to the parent.
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
                DesktopActions::open(m_file);
        }

    public:
        // Drawn above the preview: the play symbol, the border and the duration.
        class Overlay : public QWidget
        {
        public:
            Overlay(QString duration, QWidget *p)
                : QWidget(p)
                , m_duration(std::move(duration))
            {
                // The overlay covers the whole thumbnail, so without this attribute it would be
                // the widget under the pointer, in place of the thumbnail that handles the click.
                setAttribute(Qt::WA_TransparentForMouseEvents);
                setGeometry(p->rect());
            }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                const QRectF box(rect());
                const QRectF play(box.center().x() - 19, box.center().y() - 19, 38, 38);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 60));
                // A shade behind the symbol: 38x38 grows to 42x42 and, with 1 px added above but 3
                // below, sits 1 px lower than the symbol.
                painter.drawEllipse(play.adjusted(-2, -1, 2, 3));
                IconProvider::shared().paint(painter, play, QStringLiteral("play.circle.fill"), Qt::white);
                painter.setPen(QPen(Theme::border().resolve(), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
                if (m_duration.isEmpty())
                    return;
                QFont font = KitFont::font(10.5, QFont::DemiBold);
                const QFontMetricsF metrics(font);
                // Leaves 6 px beside the text and 2 px above and below it; the radius of half the
                // height below makes the badge a capsule.
                const QSizeF text(metrics.horizontalAdvance(m_duration) + 12, metrics.height() + 4);
                const QRectF badge(box.right() - 6 - text.width(), box.bottom() - 6 - text.height(), text.width(),
                                   text.height());
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 140));
                painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
                painter.setPen(Qt::white);
                painter.setFont(font);
                painter.drawText(badge, Qt::AlignCenter, m_duration);
            }

        private:
            QString m_duration;
        };

    private:
        QString m_duration;
        QString m_file;
        AsyncPicture *m_picture = nullptr;
    };
    auto *thumb = new VideoThumb(inboundPath(model, m_attachment.preview), duration, *path, this);
    auto *overlay = new VideoThumb::Overlay(duration, thumb);
    // The preview is lowered and the overlay raised, so the symbol and duration stay on top
    // whatever the order of creation.
    overlay->raise();
    return thumb;
}

QWidget *InboundAttachmentView::fileRow(AppModel &model)
{
    const std::optional<QString> path = inboundPath(model, m_attachment.file);
    class FileRow : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override { paintChipSurface(this); }
    };
    auto *row = new FileRow(this);
    row->setObjectName(QStringLiteral("fileRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(10);
    layout->addWidget(new IconView(QStringLiteral("doc.fill"), 22, namedColor(NamedColor::Blue), row));
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *name = new TextLabel(m_attachment.name.isEmpty() ? tr("檔案") : m_attachment.name, 13, QFont::Medium,
                               namedColor(NamedColor::PrimaryText), row);
    name->setObjectName(QStringLiteral("fileName"));
    // Must be on before heightForWidth is asked below, as the height depends on wrapping.
    name->setWordWrap(true);
    {
        // At most 200 px wide and two lines, as tall as its lines.
        const QFontMetrics metrics(name->font());
        // The 2 px of slack keep a name that just fits from wrapping. A name measuring 120 px gets
        // 122 px and one line; one measuring 350 px gets 200 px and wraps, and with a line spacing
        // of 16 its height stops at 34 px.
        const int width = std::min(200, metrics.horizontalAdvance(name->text()) + 2);
        name->setFixedWidth(width);
        name->setFixedHeight(std::min(name->heightForWidth(width), metrics.lineSpacing() * 2 + 2));
    }
    column->addWidget(name);
    // A size of 1,500,000 bytes reads as 1.5 MB, with the decimal sign of the user's locale.
    // Without a file the line shows the note or the "downloading" text, as in videoView.
    QString detail;
    if (path)
        // Decimal units, as file sizes are shown in file managers.
        detail = QLocale().formattedDataSize(m_attachment.size, 1, QLocale::DataSizeSIFormat);
    else
        detail = m_attachment.note.isEmpty() ? tr("下載中…") : m_attachment.note;
    auto *size = new TextLabel(detail, 11, QFont::Normal, namedColor(NamedColor::SecondaryText), row);
    size->setObjectName(QStringLiteral("fileDetail"));
    column->addWidget(size);
    layout->addLayout(column);
    if (path) {
        auto *open = new KitButton(tr("打開"), KitButton::Style::Bordered, row);
        open->setObjectName(QStringLiteral("openFile"));
        open->setControlSize(KitButton::Size::Small);
        // The path is copied into the handler because the local `path` is gone by the time of the
        // click; using the row as context ends the connection with it.
        connect(open, &KitButton::clicked, row, [file = *path] { DesktopActions::open(file); });
        layout->addWidget(open);
        auto *reveal = new KitButton(QString(), KitButton::Style::Bordered, row);
        reveal->setObjectName(QStringLiteral("revealFile"));
        reveal->setControlSize(KitButton::Size::Small);
        reveal->setSymbol(QStringLiteral("folder"));
        reveal->setToolTip(tr("在檔案管理員顯示"));
        connect(reveal, &KitButton::clicked, row, [file = *path] { DesktopActions::reveal(file); });
        layout->addWidget(reveal);
    }
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return row;
}

// The holder lets a picture that fails later be exchanged for a chip without the outer layout
// having to change.
QWidget *InboundAttachmentView::stickerView(AppModel &model)
{
    const std::optional<QString> path = inboundPath(model, m_attachment.file);
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // Captures the pointers by value, since the copy kept in the failure callback outlives this
    // function. It also resizes the holder, which may have been set to 120x120 before.
    auto chip = [holder, layout] {
        auto *c = new MediaChip(QStringLiteral("face.smiling"), tr("貼圖"), QString(), holder);
        layout->addWidget(c);
        holder->setFixedSize(c->sizeHint());
        return c;
    };
    if (!path) {
        chip();
        return holder;
    }
    auto *picture = new AsyncPicture(*path, QSize(120, 120), AsyncPicture::Mode::Fit, 0, holder);
    picture->setObjectName(QStringLiteral("stickerPicture"));
    picture->setToolTip(tr("貼圖"));
    layout->addWidget(picture);
    holder->setFixedSize(120, 120);
    // Registered before the event loop can deliver the decode result. The picture is hidden, not
    // deleted, because this callback is stored in it and is called from its own handler; the
    // layout gives no room to hidden widgets.
    picture->onFailure([picture, chip] {
        picture->hide();
        chip();
    });
    return holder;
}

} // namespace OstrelApp
