#pragma once

// The reference documents of the current account: a drop zone that imports
// dropped or chosen files (Markdown, plain text, PDF) and starts a typed
// document, the card of the imported documents with their edit and delete
// actions, and the hint on the system-prompt section. Imports run in the model,
// off the GUI thread, and the account's runtime publishes them: the zone shows
// the account's imports under way (and a PDF's pages as they are read), also
// after the page was left and opened again, and why a file was not imported.

#include "app/model/AccountRuntime.h"
#include "core/store/KnowledgeDocument.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class Callout;
class Card;
class EmptyState;
class KitButton;
class Spinner;
class TextLabel;

class DocumentsSection final : public QWidget
{
    Q_OBJECT

public:
    using EditAction = std::function<void(const Ostrel::KnowledgeDocument &document)>;
    // The open panel; tests answer it (none: cancelled).
    using OpenPanel = std::function<std::optional<QStringList>()>;
    static void setOpenPanel(OpenPanel panel);

    DocumentsSection(AppModel &model, EditAction edit, QWidget *parent = nullptr);

    // Rebuilds the card when the documents or their counts changed.
    void refresh();

    // The presentation of a document's source type.
    struct TypeStyle
    {
        QString label;
        QString symbol;
        int color; // a NamedColor
    };
    static TypeStyle typeStyle(const QString &sourceType);
    // The row's detail line.
    static QString detailLine(const Ostrel::KnowledgeDocument &document, const AccountRuntime::DocumentFacts &facts);

    QWidget *dropZone() const { return m_dropZone; }
    bool dropTargeted() const;
    KitButton *chooseButton() const { return m_choose; }
    KitButton *typeButton() const { return m_type; }
    Card *documentCard() const { return m_card; }
    EmptyState *emptyState() const { return m_empty; }
    // One per document, in list order.
    QList<QWidget *> rows() const { return m_rows; }
    // The shown account's imports under way, wherever they were started.
    int runningImports() const;
    TextLabel *progressLabel() const { return m_progress; }
    // Why the files of the latest imports were not taken; hidden when none failed.
    Callout *failureCallout() const { return m_failures; }

    // "選擇檔案…": the open panel, then one import of what it chose.
    void importFiles();
    // One import of the files, in order.
    void importPaths(const QStringList &paths);
    // "直接輸入文字".
    void typeDocument();
    // The row's trash button: asks, and deletes once confirmed.
    void confirmDelete(const Ostrel::KnowledgeDocument &document);

Q_SIGNALS:
    // After an import started here has ended (the section still there).
    void importFinished();

private:
    void rebuildCard();
    void refreshProgress();

    AppModel &m_model;
    EditAction m_edit;
    QWidget *m_dropZone;
    KitButton *m_choose;
    KitButton *m_type;
    Spinner *m_spinner;
    TextLabel *m_progress;
    Callout *m_failures;
    QVBoxLayout *m_cardHost;
    Card *m_card = nullptr;
    EmptyState *m_empty = nullptr;
    QList<QWidget *> m_rows;
    QList<Ostrel::KnowledgeDocument> m_shown;
    QHash<qint64, AccountRuntime::DocumentFacts> m_shownFacts;
    QString m_shownAccount;
    bool m_built = false;
};

} // namespace OstrelApp
