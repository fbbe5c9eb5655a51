#pragma once

// One stored message in a conversation thread: the customer's on the left
// beside their avatar in a neutral bubble with a hairline border (or their
// media, through InboundAttachmentView), the staff's and the assistant's on the
// right in coloured bubbles under a label that says who answered and how.

#include "app/ui/DynamicColor.h"
#include "core/store/ConversationMessage.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <utility>

namespace OstrelApp {

class AppModel;
class RatingButtons;

// A bubble's text, selectable by mouse and keyboard. It wraps at word
// boundaries and, where a run without spaces (an address, a long number) is
// wider than the bubble, inside the run, so every character shows; QLabel only
// wraps at word boundaries and cuts such a run off. Copying gives the message's
// own characters. Its height for a width is measured on a document of its own,
// so measuring never lays out what is shown. A selection is drawn in its own
// pair of colours, since the application's highlight may be the very colour
// of the bubble behind it.
class BubbleText : public QTextEdit
{
    Q_OBJECT

public:
    struct Colors
    {
        DynamicColor text;
        DynamicColor highlight;
        DynamicColor highlightedText;
    };

    BubbleText(const QString &text, const Colors &colors, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QString selectedText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void applyColor();

    QString m_text;
    Colors m_colors;
    mutable QTextDocument m_measure;
    mutable std::pair<int, int> m_measured{-1, 0};
};

class MessageBubble : public QWidget
{
    Q_OBJECT

public:
    // The room always left free on the far side of a bubble.
    static constexpr int farSideRoom = 80;

    // `accountId`: the account whose thread shows the message (none: the current one).
    MessageBubble(AppModel &model, const Ostrel::ConversationMessage &message, const QString &name,
                  QWidget *parent = nullptr, const QString &accountId = QString());

    const Ostrel::ConversationMessage &message() const { return m_message; }
    // The label above a staff or assistant bubble; empty for the customer.
    static QString speakerLabel(const Ostrel::ConversationMessage &message);
    // The text bubble's text, or none when the message shows an attachment.
    BubbleText *textLabel() const { return m_text; }
    QWidget *attachmentView() const { return m_attachment; }
    // Under the assistant's replies only.
    RatingButtons *ratingButtons() const { return m_rating; }
    // The height the bubble takes in a row `width` wide (its bubble as wide as
    // its text up to the room the row leaves).
    int heightForRowWidth(int width);
    // The height last measured, and the width it was measured at (0 before any).
    int measuredWidth() const { return m_measured.first; }
    int measuredHeight() const { return m_measured.second; }
    void setMeasured(int width, int height) { m_measured = {width, height}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showRating(bool hovering);
    void fitTo(int width);

    Ostrel::ConversationMessage m_message;
    QWidget *m_bubble = nullptr;
    QWidget *m_time = nullptr;
    QWidget *m_speaker = nullptr;
    std::pair<int, int> m_measured{0, 0};
    BubbleText *m_text = nullptr;
    QWidget *m_attachment = nullptr;
    RatingButtons *m_rating = nullptr;
};

} // namespace OstrelApp
