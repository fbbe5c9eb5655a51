#pragma once

// The reference documents of the current account: a drop zone that imports
// dropped or chosen files (Markdown, plain text, PDF) and starts a typed
// document, the card of the imported documents with their edit and delete
// actions, and the hint on the system-prompt section. Imports run in the model,
// off the GUI thread: the zone shows that they are under way (and a PDF's pages
// as they are read), and the page can be left meanwhile.

#include "core/store/KnowledgeDocument.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace OstrelApp {

class AppModel;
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
    static QString detailLine(const Ostrel::KnowledgeDocument &document, qint64 pairs);

    QWidget *dropZone() const { return m_dropZone; }
    bool dropTargeted() const;
    KitButton *chooseButton() const { return m_choose; }
    KitButton *typeButton() const { return m_type; }
    Card *documentCard() const { return m_card; }
    EmptyState *emptyState() const { return m_empty; }
    // One per document, in list order.
    QList<QWidget *> rows() const { return m_rows; }
    // Imports running from this section.
    int runningImports() const { return m_running; }
    TextLabel *progressLabel() const { return m_progress; }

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
    void showProgress(const QString &fileName, int done, int pages);
    void refreshProgress();

    AppModel &m_model;
    EditAction m_edit;
    QWidget *m_dropZone;
    KitButton *m_choose;
    KitButton *m_type;
    Spinner *m_spinner;
    TextLabel *m_progress;
    QVBoxLayout *m_cardHost;
    Card *m_card = nullptr;
    EmptyState *m_empty = nullptr;
    QList<QWidget *> m_rows;
    QList<Ostrel::KnowledgeDocument> m_shown;
    QHash<qint64, qint64> m_shownCounts;
    QString m_shownAccount;
    bool m_built = false;
    int m_running = 0;
    QString m_progressText;
};

} // namespace OstrelApp
