#pragma once

// A design on a drawn phone, as LINE shows it in a chat with the shop: the
// chat header with the shop's name, the conversation, the menu image of the
// tab shown and the chat bar that opens and closes the menu. A tap on the menu
// image is answered in the conversation with what a customer would send and
// receive (`previewTap`); nothing is sent, stored or changed. Built from a copy
// of the design, for the account it was opened for; the tab images are drawn
// off the GUI thread (at scale 0.3) once per opening, kept by tab.

#include "app/pages/RichMenu/RichMenuPreviewTap.h"
#include "core/richmenu/RichMenuDesign.h"

#include <QDialog>
#include <QHash>
#include <QImage>

class QScrollArea;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class KitButton;
class TextLabel;

class RichMenuPreviewSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;
    static constexpr int sheetHeight = 880;
    static constexpr int phoneWidth = 360;
    static constexpr int phoneHeight = 720;
    static constexpr double scale = 0.3;

    RichMenuPreviewSheet(AppModel &model, QString accountId, Ostrel::RichMenuDesign design, QWidget *parent = nullptr);

    int tab() const { return m_tab; }
    bool isExpanded() const { return m_expanded; }
    const QList<PreviewMessage> &log() const { return m_log; }
    const QHash<int, QImage> &images() const { return m_images; }
    // A tap at a point of the menu image in unit coordinates.
    void tap(QPointF at);
    void setExpanded(bool expanded);

    QWidget *menuPanel() const { return m_panel; }
    KitButton *chatBar() const { return m_bar; }
    TextLabel *chatTitle() const { return m_title; }
    TextLabel *hint() const { return m_hint; }
    QScrollArea *conversation() const { return m_scroll; }
    // The panel's height for the design's size (360 × 1686 / 2500 or × 843 / 2500).
    qreal panelHeight() const;

private:
    void addRow(const PreviewMessage &message);
    QWidget *deckPreview(const Ostrel::ContentDeck &deck, QWidget *parent);
    void redrawBar();

    AppModel &m_model;
    const QString m_accountId;
    const Ostrel::RichMenuDesign m_design;
    int m_tab;
    bool m_expanded;
    QHash<int, QImage> m_images;
    QList<PreviewMessage> m_log;
    TextLabel *m_title;
    QScrollArea *m_scroll;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    TextLabel *m_hint;
    QWidget *m_panel;
    KitButton *m_bar;
};

} // namespace OstrelApp
