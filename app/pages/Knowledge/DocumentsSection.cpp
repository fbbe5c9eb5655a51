#include "app/pages/Knowledge/DocumentsSection.h"

#include "app/model/AppModel.h"
#include "app/pages/Knowledge/KnowledgeSupport.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/EmptyState.h"
#include "app/ui/IconBadge.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Spinner.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using Ostrel::KnowledgeDocument;

namespace {

DocumentsSection::OpenPanel &openPanel()
{
    static DocumentsSection::OpenPanel panel;
    return panel;
}

// The drop area: tinted with a green dashed edge while files hover over it.
class DropZone : public QWidget
{
public:
    DropZone(std::function<void(const QString &path)> dropped, QWidget *parent)
        : QWidget(parent)
        , m_dropped(std::move(dropped))
    {
        setObjectName(QStringLiteral("dropZone"));
        setAcceptDrops(true);
    }

    bool targeted() const { return m_targeted; }
    void setSymbol(IconView *symbol) { m_symbol = symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        painter.fillPath(path, m_targeted ? Theme::line().withOpacity(0.08).resolve() : Theme::card().resolve());
        QPen pen(m_targeted ? Theme::line().resolve() : namedColor(NamedColor::SecondaryText).withOpacity(0.35).resolve(),
                 1.5);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Dashes of 6 and gaps of 5, in units of the pen's width.
        pen.setDashPattern({6 / 1.5, 5 / 1.5});
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.drawPath(path);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (!event->mimeData()->hasUrls())
            return;
        event->acceptProposedAction();
        setTargeted(true);
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { setTargeted(false); }
    void dropEvent(QDropEvent *event) override
    {
        setTargeted(false);
        event->acceptProposedAction();
        // Every file is imported by a call of its own; a URL that is no local
        // file is left alone.
        for (const QUrl &url : event->mimeData()->urls()) {
            if (url.isLocalFile())
                m_dropped(url.toLocalFile());
        }
    }

private:
    void setTargeted(bool on)
    {
        m_targeted = on;
        if (m_symbol)
            m_symbol->setColor(on ? Theme::line() : namedColor(NamedColor::SecondaryText));
        update();
    }

    std::function<void(const QString &)> m_dropped;
    IconView *m_symbol = nullptr;
    bool m_targeted = false;
};

} // namespace

void DocumentsSection::setOpenPanel(OpenPanel panel)
{
    openPanel() = std::move(panel);
}

DocumentsSection::TypeStyle DocumentsSection::typeStyle(const QString &sourceType)
{
    if (sourceType == u"pdf")
        return {tr("PDF"), QStringLiteral("doc.richtext.fill"), int(NamedColor::Red)};
    if (sourceType == u"markdown")
        return {tr("Markdown"), QStringLiteral("number"), int(NamedColor::Indigo)};
    return {tr("純文字"), QStringLiteral("doc.plaintext.fill"), int(NamedColor::Gray)};
}

QString DocumentsSection::detailLine(const KnowledgeDocument &document, const AccountRuntime::DocumentFacts &facts)
{
    QString line = typeStyle(document.sourceType).label + QStringLiteral("・")
                   + KnowledgeText::characterCount(facts.characters);
    if (document.id && facts.qaPairs > 0)
        line += QStringLiteral("・") + QString::number(facts.qaPairs) + tr(" 組問答");
    line += tr("・更新於 ") + KnowledgeText::stamp(document.updatedAt);
    return line;
}

DocumentsSection::DocumentsSection(AppModel &model, EditAction edit, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_edit(std::move(edit))
{
    setObjectName(QStringLiteral("documentsSection"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);

    auto *zone = new DropZone([this](const QString &path) { importPaths({path}); }, this);
    m_dropZone = zone;
    auto *zoneColumn = new QVBoxLayout(zone);
    zoneColumn->setContentsMargins(16, 26, 16, 26);
    zoneColumn->setSpacing(10);
    auto *symbol = new IconView(QStringLiteral("square.and.arrow.down.on.square"), 28,
                                namedColor(NamedColor::SecondaryText), zone);
    zone->setSymbol(symbol);
    zoneColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *prompt = new TextLabel(tr("把 .md、.txt、.pdf 檔拖到這裡匯入"), 13.5, QFont::Medium,
                                 namedColor(NamedColor::PrimaryText), zone);
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setWordWrap(true);
    zoneColumn->addWidget(prompt);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_choose = new KitButton(tr("選擇檔案…"), KitButton::Style::Prominent, zone);
    m_choose->setObjectName(QStringLiteral("chooseFiles"));
    m_choose->setTint(Theme::line());
    buttons->addWidget(m_choose);
    m_type = new KitButton(tr("直接輸入文字"), KitButton::Style::Bordered, zone);
    m_type->setObjectName(QStringLiteral("typeDocument"));
    buttons->addWidget(m_type);
    buttons->addStretch(1);
    zoneColumn->addLayout(buttons);
    // Imports under way.
    auto *progressRow = new QHBoxLayout;
    progressRow->setSpacing(6);
    progressRow->addStretch(1);
    m_spinner = new Spinner(12, zone);
    m_spinner->setObjectName(QStringLiteral("importSpinner"));
    progressRow->addWidget(m_spinner);
    m_progress = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText), zone);
    m_progress->setObjectName(QStringLiteral("importProgress"));
    progressRow->addWidget(m_progress);
    progressRow->addStretch(1);
    zoneColumn->addLayout(progressRow);
    stack->addWidget(zone);

    m_failures = Callout::failure(QString(), this);
    m_failures->setObjectName(QStringLiteral("importFailures"));
    stack->addWidget(m_failures);

    auto *cardHost = new QWidget(this);
    m_cardHost = new QVBoxLayout(cardHost);
    m_cardHost->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(cardHost);

    auto *hint = new Callout(
        tr("參考資料中若有第一層標題「# 系統指令」的段落，匯入時會自動套用到「回覆規則」的系統指令，其餘段落才進知識庫。文件裡寫成「問：…」加答案的段落，顧客問到時會直接回答，和常見問題一樣穩定。"),
        QStringLiteral("wand.and.stars"), namedColor(NamedColor::Purple), this);
    hint->setObjectName(QStringLiteral("documentsHint"));
    stack->addWidget(hint);

    connect(m_choose, &KitButton::clicked, this, &DocumentsSection::importFiles);
    connect(m_type, &KitButton::clicked, this, &DocumentsSection::typeDocument);
    refreshProgress();
    refresh();
}

bool DocumentsSection::dropTargeted() const
{
    return static_cast<DropZone *>(m_dropZone)->targeted();
}

void DocumentsSection::refresh()
{
    const AccountRuntime *rt = m_model.currentOrNull();
    const QList<KnowledgeDocument> documents = rt ? rt->documents() : QList<KnowledgeDocument>();
    // Counted with the runtime's reading, off the GUI thread.
    const QHash<qint64, AccountRuntime::DocumentFacts> facts =
        rt ? rt->documentFacts() : QHash<qint64, AccountRuntime::DocumentFacts>();
    refreshProgress();
    if (m_built && documents == m_shown && facts == m_shownFacts && m_model.currentId() == m_shownAccount)
        return;
    m_built = true;
    m_shown = documents;
    m_shownFacts = facts;
    m_shownAccount = m_model.currentId();
    rebuildCard();
}

void DocumentsSection::rebuildCard()
{
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    m_card = nullptr;
    m_empty = nullptr;
    m_rows.clear();
    QWidget *host = m_cardHost->parentWidget();
    if (m_shown.isEmpty()) {
        m_card = new Card(host);
        m_card->setObjectName(QStringLiteral("documentsEmptyCard"));
        m_empty = new EmptyState(QStringLiteral("doc.text"), tr("還沒有參考文件"),
                                 tr("匯入菜單、價目表、服務說明等文字資料，AI 會從中找答案。"), m_card);
        m_empty->setObjectName(QStringLiteral("documentsEmpty"));
        m_card->body()->addWidget(m_empty);
        m_cardHost->addWidget(m_card);
        return;
    }
    m_card = new Card(Card::Header{tr("已匯入的文件"),
                                   QString::number(m_shown.size()) + tr(" 份，修改後會自動重新切塊與建立索引"),
                                   QStringLiteral("doc.on.doc.fill"), namedColor(NamedColor::Orange)},
                      host);
    m_card->setObjectName(QStringLiteral("documentsCard"));
    bool first = true;
    for (const KnowledgeDocument &document : m_shown) {
        if (!first)
            m_card->body()->addWidget(new CardDivider(64, m_card));
        first = false;
        auto *row = new QWidget(m_card);
        row->setObjectName(QStringLiteral("documentRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(18, 12, 18, 12);
        line->setSpacing(14);
        const TypeStyle style = typeStyle(document.sourceType);
        auto *badge = new IconBadge(style.symbol, namedColor(NamedColor(style.color)), 32, row);
        badge->setObjectName(QStringLiteral("documentBadge"));
        line->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *title = new TextLabel(document.title, 13.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), row);
        title->setObjectName(QStringLiteral("documentTitle"));
        title->setWordWrap(true);
        texts->addWidget(title);
        const AccountRuntime::DocumentFacts shownFacts =
            document.id ? m_shownFacts.value(*document.id) : AccountRuntime::DocumentFacts();
        auto *detail = new TextLabel(detailLine(document, shownFacts), 11.5, QFont::Normal,
                                     namedColor(NamedColor::SecondaryText), row);
        detail->setObjectName(QStringLiteral("documentDetail"));
        detail->setWordWrap(true);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto *edit = new KitButton(tr("編輯"), KitButton::Style::Bordered, row);
        edit->setObjectName(QStringLiteral("editDocument"));
        line->addWidget(edit);
        auto *trash = new KitButton(QString(), KitButton::Style::Borderless, row);
        trash->setObjectName(QStringLiteral("deleteDocument"));
        trash->setSymbol(QStringLiteral("trash"));
        trash->setToolTip(tr("刪除"));
        trash->setLabelColor(namedColor(NamedColor::SecondaryText));
        line->addWidget(trash);
        connect(edit, &KitButton::clicked, this, [this, document] {
            if (m_edit)
                m_edit(document);
        });
        connect(trash, &KitButton::clicked, this, [this, document] { confirmDelete(document); });
        m_card->body()->addWidget(row);
        m_rows << row;
    }
    m_cardHost->addWidget(m_card);
}

void DocumentsSection::importFiles()
{
    std::optional<QStringList> chosen;
    if (openPanel()) {
        chosen = openPanel()();
    } else {
        const QStringList files = QFileDialog::getOpenFileNames(
            this, tr("選擇要匯入知識庫的文字、Markdown 或 PDF 檔"), QString(),
            tr("文字、Markdown 或 PDF (*.txt *.text *.md *.markdown *.pdf *.PDF)"));
        if (!files.isEmpty())
            chosen = files;
    }
    if (chosen && !chosen->isEmpty())
        importPaths(*chosen);
}

void DocumentsSection::importPaths(const QStringList &paths)
{
    // The import is the model's: it runs on when the page is left, the
    // account's runtime shows it to whichever page is open, and only its end
    // is heard here, while the section is still there.
    QCoro::connect(m_model.importDocuments(paths), this, [this] { Q_EMIT importFinished(); });
    refreshProgress();
}

int DocumentsSection::runningImports() const
{
    const AccountRuntime *rt = m_model.currentOrNull();
    return rt ? int(rt->documentImports().size()) : 0;
}

void DocumentsSection::refreshProgress()
{
    const AccountRuntime *rt = m_model.currentOrNull();
    const QList<AccountRuntime::DocumentImport> running = rt ? rt->documentImports() : QList<AccountRuntime::DocumentImport>();
    const bool busy = !running.isEmpty();
    m_spinner->setVisible(busy);
    m_progress->setVisible(busy);
    if (busy)
        m_spinner->start();
    else
        m_spinner->stop();
    QString text;
    if (busy) {
        const AccountRuntime::DocumentImport &first = running.first();
        if (first.storing)
            text = tr("正在建立「%1」的索引…").arg(first.fileName);
        else if (first.pages > 0)
            text = tr("正在讀取 %1（%2/%3 頁）").arg(first.fileName).arg(first.pagesDone).arg(first.pages);
        else
            text = tr("正在匯入 %1…").arg(first.fileName);
        if (running.size() > 1)
            text += tr("，另有 %1 項匯入進行中").arg(running.size() - 1);
    }
    m_progress->setText(text);
    const QStringList failures = rt ? rt->importFailures() : QStringList();
    m_failures->setText(failures.join(u'\n'));
    m_failures->setVisible(!failures.isEmpty());
}

void DocumentsSection::typeDocument()
{
    KnowledgeDocument document;
    document.sourceType = QStringLiteral("text");
    document.createdAt = document.updatedAt = QDateTime::currentDateTimeUtc();
    if (m_edit)
        m_edit(document);
}

void DocumentsSection::confirmDelete(const KnowledgeDocument &document)
{
    ConfirmDialog::Request request;
    request.title = tr("刪除這份文件？");
    request.message = document.title;
    request.action = tr("刪除");
    request.destructive = true;
    // The document of the account shown when the trash button was pressed.
    AppModel *model = &m_model;
    const QString accountId = m_model.currentId();
    QPointer<DocumentsSection> self(this);
    ConfirmDialog::ask(this, request, [self, model, accountId, document] {
        QCoro::connect(model->deleteDocument(accountId, document), model,
                       [self, model, accountId](const std::optional<QString> &failure) {
                           // Said under the import's failures while that account is shown.
                           if (self && failure && model->currentId() == accountId) {
                               self->m_failures->setText(*failure);
                               self->m_failures->show();
                           }
                       });
    });
}

} // namespace OstrelApp
