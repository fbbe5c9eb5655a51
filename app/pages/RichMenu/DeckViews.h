#pragma once

// How a customer's phone draws what a content deck sends: `ChatBubble`, one
// text on a white bubble, and `CardPreview`, one card of a deck in its accent
// colour (picture, title, tag, body, up to three buttons). The deck editor's
// preview and the rich-menu phone preview draw the account's answers with
// them. No behaviour of their own.

#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/ContentItem.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace OstrelApp {

class TextLabel;

class ChatBubble : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxWidth = 260;
    static constexpr qreal radius = 14;

    explicit ChatBubble(const QString &text, QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextLabel *m_text;
};

class CardPreview : public QWidget
{
    Q_OBJECT

public:
    static constexpr int cardWidth = 260;
    static constexpr int imageHeight = 169;
    static constexpr int maxButtons = 3;

    // `bare`: drawn inside another frame, without rounded corners of its own.
    CardPreview(const Ostrel::ContentItem &item, const QColor &accent, bool bare, QWidget *parent = nullptr);

    bool hasImageArea() const { return m_hasImage; }
    const QPixmap &picture() const { return m_picture; }
    QStringList buttonTitles() const { return m_buttons; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_bare;
    bool m_hasImage = false;
    QPixmap m_picture;
    QStringList m_buttons;
    TextLabel *m_title;
};

// The accent of a deck: its own colour, "#17934F" while it has none.
QColor deckAccent(const Ostrel::ContentDeck &deck);

} // namespace OstrelApp
