#pragma once

// The content-deck editor's right-hand column: the deck as a customer's phone
// shows it, drawn again from the working copy on every edit. A list deck's
// quick replies page through it ("下一頁", "上一頁", "回目錄"); a tab deck's
// tab buttons choose the tab shown. The page and tab live as long as the view.

#include "core/richmenu/ContentDeck.h"

#include <QWidget>

class QVBoxLayout;

namespace OstrelApp {

class DeckPreview : public QWidget
{
    Q_OBJECT

public:
    explicit DeckPreview(QWidget *parent = nullptr);

    void setDeck(const Ostrel::ContentDeck &deck);
    int page() const { return m_page; }
    int tab() const { return m_tab; }
    // What is drawn, for tests: "bubble:<text>", "card:<title>", "chip:<label>", "tab:<title>".
    const QStringList &shown() const { return m_shown; }
    // Presses a quick reply or a tab button as a tap would.
    void pressChip(const QString &label);
    void pressTab(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void redraw();

    Ostrel::ContentDeck m_deck;
    int m_page = 1;
    int m_tab = 0;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    QStringList m_shown;
};

} // namespace OstrelApp
