#pragma once

// The "選單" section of the rich-menu page: LINE's status card, the count with
// "新增選單", one row per design of the account (a list model; rows kept by
// design id and drawn again in place) and the last failure. It never talks to
// LINE itself: publishing, taking down, copying and deleting are the model's
// operations, which act one at a time per account on the stored record; the
// section starts them, shows each one's step on its design's row and reports
// what failed.

#include "app/pages/RichMenu/NewRichMenuSheet.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/pages/RichMenu/RichMenuPreviewSheet.h"
#include "core/richmenu/RichMenuDesign.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace OstrelApp {

class AppModel;
class Callout;
class Card;
class KeyedRows;
class KitButton;
class LineStatusCard;
class NewRichMenuSheet;
class RichMenuEditor;
class RichMenuListModel;
class RichMenuPreviewSheet;
class RichMenuRow;
class TextLabel;

class RichMenuListSection : public QWidget
{
    Q_OBJECT

public:
    explicit RichMenuListSection(AppModel &model, QWidget *parent = nullptr);

    // The account shown; LINE's default menu is asked for again.
    void setAccount(const QString &accountId);
    const QString &accountId() const { return m_accountId; }

    // The rows in list order.
    QList<RichMenuRow *> rows() const;
    RichMenuRow *row(const QString &designId) const;
    RichMenuListModel *listModel() const { return m_list; }
    LineStatusCard *statusCard() const { return m_status; }
    KitButton *newButton() const { return m_new; }
    TextLabel *countLabel() const { return m_count; }
    Callout *errorCallout() const { return m_error; }
    Card *emptyCard() const { return m_emptyCard; }

    NewRichMenuSheet *openNewSheet();
    NewRichMenuSheet *newSheet() const;
    RichMenuEditor *openEditor(const Ostrel::RichMenuDesign &design);
    RichMenuEditor *editor() const;
    RichMenuPreviewSheet *openPreview(const Ostrel::RichMenuDesign &design);
    RichMenuPreviewSheet *preview() const;

    // The design's publication (with consent to replace another service's menu).
    void publish(const QString &designId, bool allowForeign);
    void unpublish(const QString &designId);
    void remove(const QString &designId);
    void duplicate(const QString &designId);

    // A publication of this section is under way.
    bool isPublishing() const { return !m_publishing.isEmpty(); }
    // Operations started here that have not ended.
    int operationsUnderWay() const { return m_operations; }

private:
    void handle(int action, const QString &designId);
    std::optional<Ostrel::RichMenuDesign> design(const QString &designId) const;
    void rebuild();
    void redrawRows();
    void showError(const std::optional<QString> &text);
    void setStep(const QString &designId, const QString &text);
    void clearStep(const QString &designId, const QString &text);

    AppModel &m_model;
    QString m_accountId;
    RichMenuListModel *m_list;
    LineStatusCard *m_status;
    TextLabel *m_count;
    KitButton *m_new;
    Card *m_emptyCard;
    KeyedRows *m_rows;
    Callout *m_error;
    // The step shown on a design's row (the publication's progress, "下架中…").
    QHash<QString, QString> m_steps;
    QString m_publishing;
    int m_operations = 0;
    QPointer<NewRichMenuSheet> m_newSheet;
    QPointer<RichMenuEditor> m_editor;
    QPointer<RichMenuPreviewSheet> m_preview;
};

} // namespace OstrelApp
