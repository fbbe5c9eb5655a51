#pragma once

// The sheet in which one content deck of an account is edited: name, kind,
// reply text, keywords, page size, accent colour and the items (cards, list
// entries, tabs) with their pictures and up to three buttons each, beside the
// phone preview. It edits a working copy; "儲存" stores it into the account
// the sheet was opened for (off the GUI thread) and closes, a refused save
// keeps it open with the reason. "用 LINE 檢查格式" lets LINE judge the messages
// the deck sends. "取消", Escape or closing with edits asks first, and the
// window asks before a page change, an account switch or a quit.

#include "app/window/PendingSheet.h"
#include "core/richmenu/ContentDeck.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class Callout;
class DeckPreview;
class IconView;
class KitButton;
class Spinner;
class Stepper;
class TagEditor;
class TextLabel;

class ContentDeckEditor : public QDialog, public PendingSheet
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 1040;
    static constexpr int minimumHeight = 760;
    static constexpr int previewWidth = 360;

    // The picture chosen for an upload (empty: none); the pasteboard's text.
    using OpenPanel = std::function<QString(QWidget *parent)>;
    static void setOpenPanel(OpenPanel panel);
    using ColorPanel = std::function<std::optional<QColor>(QWidget *parent, const QColor &initial)>;
    static void setColorPanel(ColorPanel panel);

    ContentDeckEditor(AppModel &model, QString accountId, Ostrel::ContentDeck deck, QWidget *parent = nullptr);

    const Ostrel::ContentDeck &deck() const { return m_deck; }
    // Edits the working copy and draws the sheet again.
    void edit(const std::function<void(Ostrel::ContentDeck &)> &change);

    bool hasEdits() const override;
    bool saveEdits() override;
    void discardEdits() override;
    void reject() override;

    void save();
    void check();
    void upload(const QString &itemId);
    void pasteImage(const QString &itemId, const QString &text);
    // The item's picture chosen among the uploaded ones.
    void chooseImage(const QString &itemId, const QString &url);
    void move(int index, int offset);

    QLineEdit *nameField() const { return m_name; }
    QComboBox *kindPicker() const { return m_kind; }
    QPlainTextEdit *textEditor() const { return m_text; }
    TagEditor *keywords() const { return m_keywords; }
    Stepper *pageSize() const { return m_pageSize; }
    QWidget *pageSizeRow() const { return m_pageSizeRow; }
    QWidget *accentRow() const { return m_accentRow; }
    KitButton *accentButton() const { return m_accent; }
    QWidget *itemsSection() const { return m_items; }
    TextLabel *itemsHeader() const { return m_itemsHeader; }
    KitButton *addItemButton() const { return m_addItem; }
    TextLabel *statusLine() const { return m_status; }
    IconView *statusIcon() const { return m_statusIcon; }
    KitButton *checkButton() const { return m_check; }
    KitButton *saveButton() const { return m_save; }
    KitButton *cancelButton() const { return m_cancel; }
    Callout *uploadError() const { return m_uploadError; }
    Callout *saveFailure() const { return m_saveFailure; }
    DeckPreview *preview() const { return m_preview; }
    bool isChecking() const { return m_checking; }
    bool isSaving() const { return m_saving; }
    const std::optional<QString> &uploadingItem() const { return m_uploadingItem; }
    // The item card's widgets by the item's id (tests).
    QWidget *itemCard(const QString &itemId) const { return m_cards.value(itemId); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void redraw();
    void rebuildItems();
    QWidget *itemCard(const Ostrel::ContentItem &item, int position);
    QWidget *imageField(const Ostrel::ContentItem &item, QWidget *parent);
    QWidget *buttonsEditor(const Ostrel::ContentItem &item, QWidget *parent);
    void editItem(const QString &itemId, const std::function<void(Ostrel::ContentItem &)> &change, bool structural);
    QString structureKey() const;

    AppModel &m_model;
    const QString m_accountId;
    const Ostrel::ContentDeck m_opened;
    Ostrel::ContentDeck m_deck;
    bool m_checking = false;
    std::optional<std::pair<QString, bool>> m_checkResult;
    std::optional<QString> m_uploadingItem;
    bool m_saving = false;
    QString m_builtStructure;

    QLineEdit *m_name;
    TextLabel *m_kindLabel;
    QComboBox *m_kind;
    TextLabel *m_kindHelp;
    TextLabel *m_textTitle;
    QPlainTextEdit *m_text;
    TagEditor *m_keywords;
    QWidget *m_pageSizeRow;
    Stepper *m_pageSize;
    QWidget *m_accentRow;
    KitButton *m_accent;
    QWidget *m_items;
    TextLabel *m_itemsHeader;
    KitButton *m_addItem;
    QVBoxLayout *m_itemCards;
    QHash<QString, QWidget *> m_cards;
    Callout *m_uploadError;
    Callout *m_saveFailure;
    DeckPreview *m_preview;
    IconView *m_statusIcon;
    TextLabel *m_status;
    KitButton *m_check;
    Spinner *m_checkSpinner;
    KitButton *m_cancel;
    KitButton *m_save;
};

} // namespace OstrelApp
