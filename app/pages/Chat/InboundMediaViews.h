#pragma once

// The media part of a customer's message: a picture (InboundImageView), a video,
// a voice message (AudioChip, played here through QtMultimedia), a file, or a
// sticker, all read from the "inbound" folder of the current account. Pictures
// are decoded off the GUI thread (with the orientation their file records) and
// shown once ready; opening a file goes to the desktop's default application.

#include "core/line/InboundMedia.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMediaPlayer;
class QAudioOutput;

namespace OstrelApp {

class AppModel;
class KitButton;
class TextLabel;
class IconView;

// A picture read from a file off the GUI thread: the decoded image (null when
// the file is missing or no picture) and its own size.
struct LoadedPicture
{
    QImage image;
    QSize size;
};
LoadedPicture loadPicture(const QString &path);

// The path of a stored file of the current account, or none for an empty or
// unsafe name.
std::optional<QString> inboundPath(const AppModel &model, const QString &file);

class InboundImageView : public QWidget
{
    Q_OBJECT

public:
    enum class State { Loading, Thumbnail, NotDownloaded, Cleared };

    InboundImageView(AppModel &model, const QString &file, QWidget *parent = nullptr);

    State state() const { return m_state; }
    // The thumbnail's size for a picture of `size`: at most 260 × 320, aspect
    // kept, never enlarged; 200 × 150 for a picture without a size.
    static QSize thumbnailSize(const QSize &size);
    const std::optional<QString> &path() const { return m_path; }
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged(OstrelApp::InboundImageView::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showChip(State state);
    void loaded(const LoadedPicture &picture);

    std::optional<QString> m_path;
    State m_state = State::Loading;
    QImage m_thumbnail;
    QSize m_size{200, 150};
    bool m_hovering = false;
    QWidget *m_chip = nullptr;
    QFutureWatcher<LoadedPicture> m_watcher;
};

// One voice message's player: stopped or playing; a start always plays from
// the beginning with a new player.
class AudioPlayback : public QObject
{
    Q_OBJECT

public:
    explicit AudioPlayback(QObject *parent = nullptr);
    ~AudioPlayback() override;

    bool isPlaying() const { return m_playing; }
    void toggle(const QString &path);
    void stop();
    QMediaPlayer *player() const { return m_player; }

Q_SIGNALS:
    void playingChanged(bool playing);

private:
    void setPlaying(bool playing);

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    bool m_playing = false;
};

class AudioChip : public QWidget
{
    Q_OBJECT

public:
    AudioChip(const std::optional<QString> &path, const QString &duration, const QString &note,
              QWidget *parent = nullptr);

    AudioPlayback &playback() { return m_playback; }
    KitButton *playButton() const { return m_play; }
    QString label() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<QString> m_path;
    AudioPlayback m_playback;
    KitButton *m_play;
    TextLabel *m_label;
};

class InboundAttachmentView : public QWidget
{
    Q_OBJECT

public:
    InboundAttachmentView(AppModel &model, const Ostrel::InboundMedia::Attachment &attachment,
                          QWidget *parent = nullptr);

    const Ostrel::InboundMedia::Attachment &attachment() const { return m_attachment; }

private:
    QWidget *videoView(AppModel &model);
    QWidget *fileRow(AppModel &model);
    QWidget *stickerView(AppModel &model);

    Ostrel::InboundMedia::Attachment m_attachment;
};

// A media chip: symbol, title and optional detail on the customer's bubble fill.
class MediaChip : public QWidget
{
    Q_OBJECT

public:
    MediaChip(const QString &icon, const QString &title, const QString &detail, QWidget *parent = nullptr);
    QString title() const;
    QString detail() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextLabel *m_title;
    TextLabel *m_detail = nullptr;
};

} // namespace OstrelApp
