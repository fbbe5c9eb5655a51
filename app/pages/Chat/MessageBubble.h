#pragma once

// One stored message in a conversation thread: the customer's on the left
// beside their avatar in a neutral bubble with a hairline border (or their
// media, through InboundAttachmentView), the staff's and the assistant's on the
// right in coloured bubbles under a label that says who answered and how.

#include "core/store/ConversationMessage.h"

#include <QWidget>

#include <utility>

class QLabel;

namespace OstrelApp {

class AppModel;
class RatingButtons;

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
    // The text bubble's label, or none when the message shows an attachment.
    QLabel *textLabel() const { return m_text; }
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
    QLabel *m_text = nullptr;
    QWidget *m_attachment = nullptr;
    RatingButtons *m_rating = nullptr;
};

} // namespace OstrelApp
