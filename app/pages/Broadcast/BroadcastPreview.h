#pragma once

// How a broadcast will look in a customer's LINE chat: its text as a bubble
// (the name placeholder filled with a sample name), then the content deck that
// goes with it, on a chat-coloured panel. Read-only; the caller hands in the
// content and the deck it names, and calls setContent after every edit.

#include "core/broadcast/Broadcast.h"
#include "core/richmenu/ContentDeck.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace OstrelApp {

class TextLabel;

class BroadcastPreview final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString sampleName = QStringLiteral("小美");
    static constexpr int maxCards = 12;

    explicit BroadcastPreview(QWidget *parent = nullptr);

    void setContent(const Ostrel::BroadcastContent &content, const std::optional<Ostrel::ContentDeck> &deck);

    // What the panel shows, top to bottom: "empty", "bubble:<text>",
    // "card:<title>", "replies:<labels>" (tests).
    QStringList shownItems() const { return m_items; }
    TextLabel *nameNote() const { return m_note; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void addBubble(const QString &text);
    void addCard(const Ostrel::ContentItem &item, const QColor &accent, QLayout *into);

    QWidget *m_panel = nullptr;
    QVBoxLayout *m_panelLayout = nullptr;
    TextLabel *m_note = nullptr;
    QStringList m_items;
};

} // namespace OstrelApp
