#include "app/pages/RichMenu/RichMenuEditor.h"

#include "app/model/AppModel.h"
#include "app/pages/RichMenu/RichMenuCanvasColumn.h"
#include "app/pages/RichMenu/RichMenuEditorHeader.h"
#include "app/pages/RichMenu/RichMenuInspector.h"
#include "app/pages/RichMenu/RichMenuLeftPanel.h"
#include "app/pages/RichMenu/RichMenuPreviewSheet.h"
#include "app/pages/RichMenu/RichMenuRenderQueue.h"
#include "app/ui/Callout.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/FillWidget.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/richmenu/RichMenuValidator.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFuture>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using namespace Ostrel;

namespace {

RichMenuEditor::OpenPanel &openPanel()
{
    static RichMenuEditor::OpenPanel panel;
    return panel;
}

QScrollArea *column(QWidget *content, int width, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(width);
    scroll->setWidget(content);
    // The surfaces paint themselves in the colour of the appearance in force.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}


} // namespace

void RichMenuEditor::setOpenPanel(OpenPanel panel)
{
    openPanel() = std::move(panel);
}

RichMenuEditor::RichMenuEditor(AppModel &model, QString accountId, RichMenuDesign design, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_accountId(std::move(accountId))
    , m_state(std::move(design))
{
    setObjectName(QStringLiteral("richMenuEditor"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(minimumWidth, minimumHeight);
    if (AccountRuntime *rt = runtime())
        m_photoDir = rt->richMenuDir();

    m_render = new RichMenuRenderQueue(this);
    connect(m_render, &RichMenuRenderQueue::imageChanged, this, [this] {
        m_canvas->view()->update();
        Q_EMIT renderedChanged();
    });

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_header = new RichMenuEditorHeader(*this, this);
    rows->addWidget(m_header);
    rows->addWidget(new CardDivider(0, this));

    auto *columns = new QHBoxLayout;
    columns->setSpacing(0);
    auto *leftSurface = new FillWidget(Theme::card(), this);
    m_leftPanel = new RichMenuLeftPanel(*this, leftSurface);
    auto *leftScroll = column(m_leftPanel, leftPanelWidth, this);
    leftScroll->setObjectName(QStringLiteral("leftPanelScroll"));
    auto *leftHolder = new QVBoxLayout(leftSurface);
    leftHolder->setContentsMargins(0, 0, 0, 0);
    leftHolder->addWidget(leftScroll);
    leftSurface->setFixedWidth(leftPanelWidth);
    columns->addWidget(leftSurface);
    columns->addWidget(new CardDivider(0, this));
    m_canvas = new RichMenuCanvasColumn(*this, this);
    columns->addWidget(m_canvas, 1);
    columns->addWidget(new CardDivider(0, this));
    auto *rightSurface = new FillWidget(Theme::card(), this);
    m_inspector = new RichMenuInspector(*this, rightSurface);
    auto *rightScroll = column(m_inspector, inspectorWidth, this);
    rightScroll->setObjectName(QStringLiteral("inspectorScroll"));
    auto *rightHolder = new QVBoxLayout(rightSurface);
    rightHolder->setContentsMargins(0, 0, 0, 0);
    rightHolder->addWidget(rightScroll);
    rightSurface->setFixedWidth(inspectorWidth);
    columns->addWidget(rightSurface);
    rows->addLayout(columns, 1);

    m_failureBox = new QWidget(this);
    auto *failureRow = new QVBoxLayout(m_failureBox);
    failureRow->setContentsMargins(18, 8, 18, 8);
    m_failure = Callout::failure(QString(), m_failureBox);
    m_failure->setObjectName(QStringLiteral("saveFailure"));
    failureRow->addWidget(m_failure);
    m_failureBox->setVisible(false);
    rows->addWidget(m_failureBox);
    rows->addWidget(new CardDivider(0, this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 12);
    footer->setSpacing(10);
    auto *summary = new QHBoxLayout;
    summary->setSpacing(5);
    m_summaryIcon = new IconView(QString(), 12, Theme::line(), this);
    summary->addWidget(m_summaryIcon);
    m_summary = new TextLabel(QString(), 12, QFont::Normal, Theme::line(), this);
    m_summary->setObjectName(QStringLiteral("validationSummary"));
    summary->addWidget(m_summary);
    footer->addLayout(summary);
    footer->addStretch(1);
    m_preview = new KitButton(tr("手機預覽"), KitButton::Style::Bordered, this);
    m_preview->setObjectName(QStringLiteral("phonePreview"));
    connect(m_preview, &KitButton::clicked, this, &RichMenuEditor::showPreview);
    footer->addWidget(m_preview);
    m_cancel = new KitButton(tr("取消"), KitButton::Style::Bordered, this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &KitButton::clicked, this, &RichMenuEditor::cancel);
    footer->addWidget(m_cancel);
    m_save = new KitButton(tr("儲存"), KitButton::Style::Prominent, this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setTint(Theme::line());
    connect(m_save, &KitButton::clicked, this, &RichMenuEditor::save);
    footer->addWidget(m_save);
    rows->addLayout(footer);

    auto *saveShortcut = new QShortcut(QKeySequence::Save, this);
    connect(saveShortcut, &QShortcut::activated, this, &RichMenuEditor::save);

    refreshFooter();
    requestRender(true);
}

RichMenuEditor::~RichMenuEditor() = default;

AccountRuntime *RichMenuEditor::runtime() const
{
    return m_model.runtime(m_accountId);
}

QString RichMenuEditor::photoDir() const
{
    return runtime() ? m_photoDir : QString();
}

const QImage &RichMenuEditor::rendered() const
{
    return m_render->image();
}

QList<RichMenuIssue> RichMenuEditor::issues() const
{
    const AccountRuntime *rt = runtime();
    return RichMenuValidator::issues(m_state.design, [rt](const QString &deckId) {
        if (!rt)
            return false;
        for (const ContentDeck &deck : rt->contentDecks()) {
            if (deck.id == deckId)
                return true;
        }
        return false;
    });
}

void RichMenuEditor::edit(const std::function<void(RichMenuEditorState &)> &change)
{
    change(m_state);
    m_header->refresh();
    m_leftPanel->refresh();
    m_canvas->refresh();
    m_inspector->refresh();
    refreshFooter();
    requestRender(false);
    Q_EMIT stateChanged();
}

void RichMenuEditor::requestRender(bool now)
{
    m_render->request(m_state.design, m_state.tabIndex, photoDir(), now);
}

void RichMenuEditor::refreshFooter()
{
    int blocking = 0;
    for (const RichMenuIssue &issue : issues()) {
        if (issue.blocking)
            ++blocking;
    }
    if (blocking > 0) {
        m_summaryIcon->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        m_summaryIcon->setColor(namedColor(NamedColor::Orange));
        m_summary->setText(QString::number(blocking) + tr(" 個問題要修正才能發佈"));
        m_summary->setColor(namedColor(NamedColor::Orange));
    } else {
        m_summaryIcon->setSymbol(QStringLiteral("checkmark.circle.fill"));
        m_summaryIcon->setColor(Theme::line());
        m_summary->setText(tr("格式檢查通過，儲存後到清單按「發佈」"));
        m_summary->setColor(Theme::line());
    }
}

void RichMenuEditor::showFailure(const std::optional<QString> &failure)
{
    m_failureText = failure;
    m_failure->setText(failure.value_or(QString()));
    m_failureBox->setVisible(failure.has_value());
}

void RichMenuEditor::save()
{
    // Written off the GUI thread; the sheet stays, its save button off, until
    // the account's lists show what was stored.
    if (m_saving)
        return;
    m_saving = true;
    m_save->setEnabled(false);
    QCoro::connect(m_model.saveRichMenu(m_accountId, m_state.design), this, [this](const std::optional<QString> &failure) {
        m_saving = false;
        m_save->setEnabled(true);
        finishSave(failure);
    });
}

void RichMenuEditor::finishSave(const std::optional<QString> &failure)
{
    showFailure(failure);
    if (failure || m_discarding)
        return;
    m_discarding = true;
    accept();
}

bool RichMenuEditor::saveEdits()
{
    // Asked by the window before a page change, a switch, a close or a quit.
    // The save is the footer's: written off the GUI thread in turn with the
    // account's other saves (one under way is not started again), and the
    // sheet closes once the lists show it (or stays and says why). Meanwhile
    // whatever asked stays where it is.
    save();
    return false;
}

void RichMenuEditor::discardEdits()
{
    m_discarding = true;
    QDialog::reject();
}

void RichMenuEditor::cancel()
{
    if (!m_state.hasEdits()) {
        m_discarding = true;
        QDialog::reject();
        return;
    }
    QPointer<RichMenuEditor> self(this);
    ConfirmDialog::ask(this, {tr("放棄修改？"), tr("這次的修改還沒儲存。"), tr("放棄修改"), true}, [self] {
        if (self)
            self->discardEdits();
    });
}

void RichMenuEditor::reject()
{
    // Escape and the window's close button are "取消".
    if (m_discarding) {
        QDialog::reject();
        return;
    }
    cancel();
}

void RichMenuEditor::showPreview()
{
    auto *preview = new RichMenuPreviewSheet(m_model, m_accountId, m_state.design, this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->open();
}

void RichMenuEditor::importPicture(const QString &message, std::function<void(const QString &)> taken)
{
    const QString path = openPanel() ? openPanel()(this, message)
                                     : QFileDialog::getOpenFileName(this, message, QString(),
                                                                    tr("圖片 (*.png *.jpg *.jpeg *.heic *.heif)"));
    const QString folder = photoDir();
    if (path.isEmpty() || folder.isEmpty())
        return;
    ++m_imports;
    QFuture<std::optional<QString>> copying =
        QtConcurrent::run([path, folder] { return AppModel::importRichMenuImageInto(path, folder); });
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this,
            [this, watcher, taken = std::move(taken)] {
                watcher->deleteLater();
                --m_imports;
                if (const std::optional<QString> name = watcher->result())
                    taken(*name);
            });
    watcher->setFuture(copying);
}

void RichMenuEditor::keyPressEvent(QKeyEvent *event)
{
    // Return presses the focused button; the sheet has no default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()))
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RichMenuEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve());
}

} // namespace OstrelApp
