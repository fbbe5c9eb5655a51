/*
 * Shows one account's rich-menu designs as rows and runs what the user asks of them. The list
 * model follows the runtime; its synced() signal leads to rebuild(), which matches row widgets to
 * design ids, and on to redrawRows(), which fills them. A row's action goes to handle(), which
 * looks the design up afresh, then opens a window, asks for confirmation or starts an asynchronous
 * model call. Those calls share m_steps (progress text by design id), m_publishing (the one design
 * being published) and m_operations, raised before each call and lowered in its continuation.
 */
#include "app/pages/RichMenu/RichMenuListSection.h"

#include "app/model/AppModel.h"
#include "app/pages/RichMenu/LineStatusCard.h"
#include "app/pages/RichMenu/NewRichMenuSheet.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/pages/RichMenu/RichMenuListModel.h"
#include "app/pages/RichMenu/RichMenuPreviewSheet.h"
#include "app/pages/RichMenu/RichMenuRow.h"
#include "app/pages/RichMenu/RichMenuText.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KeyedRows.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QCoro/QCoroTask>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// These texts are both what the row is given to show and what clearStep() compares, so the start
// and the end of an operation must use the same constant.
const QString unpublishStep = QStringLiteral("下架中…");
const QString deleteStep = QStringLiteral("刪除中…");

} // namespace

RichMenuListSection::RichMenuListSection(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new RichMenuListModel(model, this))
{
    setObjectName(QStringLiteral("richMenuListSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_status = new LineStatusCard(model, this);
    column->addWidget(m_status);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_count = new TextLabel(QString(), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_count->setObjectName(QStringLiteral("richMenuCount"));
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_new = new KitButton(tr("新增選單"), KitButton::Style::Prominent, this);
    m_new->setObjectName(QStringLiteral("newRichMenu"));
    m_new->setSymbol(QStringLiteral("plus"));
    m_new->setTint(Theme::line());
    connect(m_new, &KitButton::clicked, this, [this] { openNewSheet(); });
    header->addWidget(m_new);
    column->addLayout(header);

    m_emptyCard = new Card(this);
    m_emptyCard->setObjectName(QStringLiteral("richMenuEmpty"));
    m_emptyCard->addRow(new EmptyState(QStringLiteral("rectangle.grid.2x2"), tr("還沒有圖文選單"),
                                       tr("按「新增選單」，從產業範本開始，幾分鐘就能做好。"), m_emptyCard));
    column->addWidget(m_emptyCard);

    m_rows = new KeyedRows(
        12,
        [this](const QString &designId, QWidget *rows) {
            // The factory gives a row only its object name and its connection; the design comes
            // later through display(), called from redrawRows(). The row sends its id with each
            // action, so the handler does not need designId.
            auto *r = new RichMenuRow(rows);
            r->setObjectName(QStringLiteral("richMenuRow-") + designId);
            connect(r, &RichMenuRow::actionRequested, this,
                    [this](RichMenuRow::Action action, const QString &id) { handle(int(action), id); });
            return r;
        },
        this);
    column->addWidget(m_rows);

    m_error = new Callout(QString(), QStringLiteral("exclamationmark.triangle.fill"), namedColor(NamedColor::Red), this);
    m_error->setObjectName(QStringLiteral("richMenuError"));
    m_error->hide();
    column->addWidget(m_error);

    connect(m_list, &RichMenuListModel::synced, this, &RichMenuListSection::rebuild);
    // Rows redraw from what else they show: the decks their findings name, the
    // credentials "發佈" needs.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        // The model connected its own accountChanged handler while the initialiser list ran, and
        // Qt calls slots in the order they were connected. On a RichMenus change the rows are
        // therefore already in step with the list when this redraw runs.
        if (accountId == m_accountId && (aspects & (AccountRuntime::Aspect::RichMenus | AccountRuntime::Aspect::Credentials)))
            redrawRows();
    });
}

void RichMenuListSection::setAccount(const QString &accountId)
{
    // Naming the same account again keeps the rows and the steps under way. An empty id goes
    // through each time, so the first call draws the section even when there is no account.
    if (accountId == m_accountId && !m_accountId.isEmpty())
        return;
    m_accountId = accountId;
    m_steps.clear();
    m_list->setAccount(accountId);
    m_status->setAccount(accountId);
    m_status->refresh();
    // Called directly, because the model may not have emitted synced(): the count, the empty card
    // and the rows must match the new account either way.
    rebuild();
}

// Returns a copy, or nullopt when the account has no runtime or the id is no longer in its list.
// publish(), unpublish(), remove() and duplicate() start with this lookup, so a design that
// vanished while a confirmation was open ends the action quietly.
std::optional<RichMenuDesign> RichMenuListSection::design(const QString &designId) const
{
    // What the account publishes now, never a copy a row was drawn from.
    if (const AccountRuntime *rt = m_model.runtime(m_accountId)) {
        for (const RichMenuDesign &each : rt->richMenus()) {
            if (each.id == designId)
                return each;
        }
    }
    return std::nullopt;
}

QList<RichMenuRow *> RichMenuListSection::rows() const
{
    QList<RichMenuRow *> out;
    for (QWidget *each : m_rows->rows()) {
        if (auto *r = qobject_cast<RichMenuRow *>(each))
            out.append(r);
    }
    return out;
}

RichMenuRow *RichMenuListSection::row(const QString &designId) const
{
    return m_rows->rowAs<RichMenuRow>(designId);
}

void RichMenuListSection::rebuild()
{
    const QList<RichMenuDesign> &designs = m_list->rows();
    m_count->setText(QString::number(designs.size()) + tr(" 張選單"));
    m_emptyCard->setVisible(designs.isEmpty());
    QStringList ids;
    ids.reserve(designs.size());
    for (const RichMenuDesign &d : designs)
        ids.append(d.id);
    // The row widgets must exist before redrawRows() looks them up by id, and a new one has no
    // design to show until that call.
    m_rows->sync(ids);
    redrawRows();
}

void RichMenuListSection::redrawRows()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return;
    const QString photoDir = rt->richMenuDir();
    const bool credentials = rt->hasSecret() && rt->hasToken();
    for (const RichMenuDesign &d : m_list->rows()) {
        RichMenuRow *r = row(d.id);
        if (!r)
            continue;
        const QList<RichMenuIssue> blocking = RichMenuText::blockingIssues(d, rt->contentDecks());
        RichMenuRow::State state;
        state.design = d;
        state.photoDir = photoDir;
        state.issueLine = RichMenuText::issueLine(blocking);
        state.hasChanges = m_model.richMenuHasUnpublishedChanges(d, rt);
        // A design without blocking issues is not enough: with a secret but no token, credentials
        // is false and so is canPublish.
        state.canPublish = blocking.isEmpty() && credentials;
        // One publish at a time: while m_publishing holds an id, actionsEnabled is false for every
        // row, not just for the design being published.
        state.actionsEnabled = m_publishing.isEmpty();
        state.step = m_steps.value(d.id);
        r->display(state);
    }
}

// nullopt hides the message, so the optional failure of an operation can be passed straight in. A
// text that is present but empty would still show the callout.
void RichMenuListSection::showError(const std::optional<QString> &text)
{
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

void RichMenuListSection::setStep(const QString &designId, const QString &text)
{
    m_steps.insert(designId, text);
    redrawRows();
}

// Removes the step only if it still reads the given text. If a delete starts during an unpublish,
// the step changes from 下架中… to 刪除中…; the unpublish then ends with 下架中…, which no longer matches,
// and the delete's text stays.
void RichMenuListSection::clearStep(const QString &designId, const QString &text)
{
    // A later operation of the same design keeps its own step.
    if (m_steps.value(designId) == text)
        m_steps.remove(designId);
    redrawRows();
}

void RichMenuListSection::handle(int action, const QString &designId)
{
    const std::optional<RichMenuDesign> d = design(designId);
    if (!d)
        return;
    // The int must hold a RichMenuRow::Action value, as the row's connection casts it from one.
    switch (RichMenuRow::Action(action)) {
    case RichMenuRow::Action::Edit:
        openEditor(*d);
        return;
    case RichMenuRow::Action::Preview:
        openPreview(*d);
        return;
    case RichMenuRow::Action::Publish:
    case RichMenuRow::Action::Republish:
        publish(designId, false);
        return;
    case RichMenuRow::Action::Unpublish:
        unpublish(designId);
        return;
    case RichMenuRow::Action::Duplicate:
        duplicate(designId);
        return;
    case RichMenuRow::Action::Delete: {
        const QString message = d->status == RichMenuStatus::Published ? tr("這張選單正在使用中，刪除時會一併從 LINE 下架。")
                                                                       : tr("刪除後無法復原。");
        // The callback keeps the id, not the design, so remove() works on the design as it is when
        // the user confirms.
        ConfirmDialog::ask(this, {tr("刪除這張選單？"), message, tr("刪除"), true}, [this, designId] { remove(designId); });
        return;
    }
    }
}

// Runs in up to two rounds. A row's action passes allowForeign as false; if that ends in
// ForeignDefault, the user is asked, and agreeing calls publish() again with true. A call made
// while another publish is under way is ignored.
void RichMenuListSection::publish(const QString &designId, bool allowForeign)
{
    const std::optional<RichMenuDesign> d = design(designId);
    if (!d || !m_publishing.isEmpty())
        return;
    showError(std::nullopt);
    // Set before setStep(), whose redraw reads m_publishing to turn the rows' actions off.
    m_publishing = designId;
    ++m_operations;
    // The step stays as it was until the first report.
    setStep(designId, m_steps.value(designId));
    // The progress callback is handed to the model and could be called after this widget is
    // destroyed, so it checks a QPointer. The continuation needs no such check: QCoro::connect
    // does not call it once its context object is gone.
    QPointer<RichMenuListSection> self(this);
    auto progress = [self, designId](const QString &text) {
        if (self)
            self->setStep(designId, text);
    };
    QCoro::connect(m_model.publishRichMenu(*d, allowForeign, std::move(progress)), this,
                   [this, designId](const std::optional<RichMenuPublishError> &failure) {
                       --m_operations;
                       // Cleared before clearStep(), whose redraw would otherwise leave the
                       // actions off, and before the confirmation, whose publish() would otherwise
                       // return at its guard.
                       m_publishing.clear();
                       // The last progress text is not known here, so the step's present text is
                       // passed, which makes the comparison in clearStep() hold.
                       clearStep(designId, m_steps.value(designId));
                       if (!failure)
                           return;
                       if (failure->kind == RichMenuPublishError::Kind::ForeignDefault) {
                           const AccountRuntime *rt = m_model.runtime(m_accountId);
                           // A missing runtime counts as no forwarding and gives the general
                           // message.
                           const bool forwarding = rt && rt->settings().forward.isActive();
                           const QString message =
                               forwarding ? tr("這個官方帳號有設定 Webhook 轉發，目前的選單很可能是原本的服務（例如會員系統）設定的。"
                                               "發佈後顧客會改看到Vorsk的選單；之後按「下架」可以取消，但原本服務的選單需要到該服務重新設定。")
                                          : tr("它可能是其他服務設定的。發佈後顧客會改看到Vorsk的選單；之後按「下架」可以取消。");
                           ConfirmDialog::ask(this, {tr("目前 LINE 上的圖文選單不是Vorsk建立的"), message, tr("取代它並發佈"), true},
                                              [this, designId] { publish(designId, true); });
                           return;
                       }
                       showError(tr("發佈失敗：") + failure->errorDescription());
                   });
}

void RichMenuListSection::unpublish(const QString &designId)
{
    const std::optional<RichMenuDesign> d = design(designId);
    if (!d)
        return;
    ++m_operations;
    setStep(designId, unpublishStep);
    QCoro::connect(m_model.unpublishRichMenu(*d), this, [this, designId](const std::optional<QString> &failure) {
        --m_operations;
        clearStep(designId, unpublishStep);
        // Success passes nullopt, which also takes down an earlier error.
        showError(failure);
    });
}

void RichMenuListSection::remove(const QString &designId)
{
    const std::optional<RichMenuDesign> d = design(designId);
    if (!d)
        return;
    ++m_operations;
    setStep(designId, deleteStep);
    QCoro::connect(m_model.deleteRichMenu(*d), this, [this, designId](const std::optional<QString> &failure) {
        --m_operations;
        clearStep(designId, deleteStep);
        // A published menu whose unpublish failed stays, and says why.
        if (failure)
            showError(tr("沒有刪除：") + *failure);
    });
}

// Unlike unpublish() and remove(), this sets no step on the row; only a failure is reported here.
void RichMenuListSection::duplicate(const QString &designId)
{
    const std::optional<RichMenuDesign> d = design(designId);
    if (!d)
        return;
    ++m_operations;
    QCoro::connect(m_model.duplicateRichMenu(m_accountId, *d), this, [this](const std::optional<QString> &failure) {
        --m_operations;
        if (failure)
            showError(failure);
    });
}

NewRichMenuSheet *RichMenuListSection::newSheet() const
{
    return m_newSheet;
}

RichMenuEditor *RichMenuListSection::editor() const
{
    return m_editor;
}

RichMenuPreviewSheet *RichMenuListSection::preview() const
{
    return m_preview;
}

NewRichMenuSheet *RichMenuListSection::openNewSheet()
{
    if (m_newSheet)
        return m_newSheet;
    // The account is captured by value, because setAccount() may name another one before the
    // creation ends. The design still goes to the account the sheet was opened for, but its editor
    // opens only if that account is still the current one.
    const QString accountId = m_accountId;
    auto created = [this, accountId](RichMenuDesign made) {
        ++m_operations;
        QCoro::connect(m_model.createRichMenu(accountId, made), this,
                       [this, accountId, made](const std::optional<QString> &failure) {
                           --m_operations;
                           if (failure) {
                               showError(failure);
                               return;
                           }
                           if (accountId != m_accountId)
                               return;
                           // The design as stored, or the one made when the list has it not.
                           openEditor(design(made.id).value_or(made));
                       });
    };
    auto *sheet = new NewRichMenuSheet(std::move(created), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_newSheet = sheet;
    sheet->open();
    return sheet;
}

// Returns null without an account. While m_editor is set, that editor is returned as it is, even
// if another design is passed, so edits under way are not replaced.
RichMenuEditor *RichMenuListSection::openEditor(const RichMenuDesign &design)
{
    if (m_accountId.isEmpty())
        return nullptr;
    if (m_editor)
        return m_editor;
    // Parented to the section: it goes with the page, and the window asks about its edits first.
    auto *editor = new RichMenuEditor(m_model, m_accountId, design, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    editor->open();
    return editor;
}

// Needs a runtime, not just an account id. Unlike openEditor(), it makes a new sheet on each call,
// and m_preview moves on to the latest.
RichMenuPreviewSheet *RichMenuListSection::openPreview(const RichMenuDesign &design)
{
    if (!m_model.runtime(m_accountId))
        return nullptr;
    auto *sheet = new RichMenuPreviewSheet(m_model, m_accountId, design, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_preview = sheet;
    sheet->open();
    return sheet;
}

} // namespace OstrelApp
