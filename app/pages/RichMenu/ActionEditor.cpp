/*
 * Builds one column of widgets for every kind of action up front, then shows, hides and refills
 * them from a single held action. A user's edit in a field goes through change(), which alters the
 * held action, redraws with refresh() and then emits actionEdited; setAction() replaces the held
 * action and design and only redraws. The widgets hold no state of their own that counts:
 * refresh() derives what they show from the action, the design and the account's runtime. While it
 * does so m_refreshing is set, so that signals raised by the refill are not taken for edits.
 */
#include "app/pages/RichMenu/ActionEditor.h"

#include "app/model/AppModel.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/IconView.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "core/richmenu/ContentDeck.h"
#include "core/richmenu/RichMenuValidator.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

TextLabel *warningLabel(QWidget *parent)
{
    auto *label = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::Orange), parent);
    label->setWordWrap(true);
    return label;
}

// The size policy with a minimum of 8 characters ties the width to that minimum rather than to the
// longest item, so a long deck or tab name can't widen the column.
QComboBox *picker(const QString &name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setFont(KitFont::font(13));
    combo->setAccessibleName(name);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    return combo;
}

// Kinds that edit the action's text in the one-line field. Reply uses the same text but edits it
// in the multi-line m_replyText, so it is left out here.
bool usesText(RichMenuActionKind kind)
{
    return kind == RichMenuActionKind::Message || kind == RichMenuActionKind::Booking
           || kind == RichMenuActionKind::Quote || kind == RichMenuActionKind::PassThrough;
}

QString textPlaceholder(RichMenuActionKind kind)
{
    switch (kind) {
    case RichMenuActionKind::Message:
        return QStringLiteral("顧客送出的文字，例如：營業時間");
    case RichMenuActionKind::Booking:
        return QStringLiteral("附帶的文字（選填，例如服務項目：剪髮）");
    case RichMenuActionKind::Quote:
        return QStringLiteral("附帶的文字（選填，例如方案名稱：尾牙方案）");
    case RichMenuActionKind::PassThrough:
        return QStringLiteral("原本服務認得的文字，例如：會員集點");
    default:
        return {};
    }
}

} // namespace

ActionEditor::ActionEditor(AppModel &model, QString accountId, bool allowTabs, QList<RichMenuActionKind> kinds,
                           QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_accountId(std::move(accountId))
    , m_allowTabs(allowTabs)
    , m_kinds(std::move(kinds))
{
    setObjectName(QStringLiteral("actionEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new TextLabel(tr("按下去"), 12, QFont::DemiBold, namedColor(NamedColor::PrimaryText), this));

    m_kind = picker(tr("按下去"), this);
    m_kind->setObjectName(QStringLiteral("actionKind"));
    // QComboBox::activated fires on a user's choice and not on setCurrentIndex(), so refilling the
    // picker doesn't come back here. The row number is looked up in m_offered, which refresh()
    // keeps in the same order as the picker's rows.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_offered.size())
            return;
        const RichMenuActionKind kind = m_offered[index];
        change([kind](RichMenuAction &action) { action.kind = kind; });
    });
    column->addWidget(m_kind);

    m_help = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText), this);
    m_help->setObjectName(QStringLiteral("actionHelp"));
    m_help->setWordWrap(true);
    column->addWidget(m_help);

    m_mac = new QWidget(this);
    m_mac->setObjectName(QStringLiteral("macWarning"));
    auto *macRow = new QHBoxLayout(m_mac);
    macRow->setContentsMargins(0, 0, 0, 0);
    macRow->setSpacing(5);
    macRow->addWidget(new IconView(QStringLiteral("desktopcomputer"), 11, namedColor(NamedColor::Orange), m_mac));
    macRow->addWidget(
        new TextLabel(tr("需要Vorsk開著才會回應"), 11, QFont::Normal, namedColor(NamedColor::Orange), m_mac), 1);
    column->addWidget(m_mac);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("actionText"));
    m_text->setAccessibleName(tr("文字"));
    FieldStyle::apply(m_text);
    // textEdited, unlike textChanged, stays silent when refresh() calls setText(). Capturing the
    // text by reference is sound because change() runs the edit before it returns.
    connect(m_text, &QLineEdit::textEdited, this,
            [this](const QString &text) { change([&text](RichMenuAction &action) { action.text = text; }); });
    column->addWidget(m_text);

    m_urlBox = new QWidget(this);
    auto *urlColumn = new QVBoxLayout(m_urlBox);
    urlColumn->setContentsMargins(0, 0, 0, 0);
    urlColumn->setSpacing(4);
    m_url = new QLineEdit(m_urlBox);
    m_url->setObjectName(QStringLiteral("actionUrl"));
    m_url->setAccessibleName(tr("網址"));
    m_url->setPlaceholderText(tr("https://… 或 tel:0212345678"));
    FieldStyle::apply(m_url, true);
    connect(m_url, &QLineEdit::textEdited, this,
            [this](const QString &text) { change([&text](RichMenuAction &action) { action.url = text; }); });
    urlColumn->addWidget(m_url);
    m_urlError = warningLabel(m_urlBox);
    m_urlError->setObjectName(QStringLiteral("urlError"));
    urlColumn->addWidget(m_urlError);
    column->addWidget(m_urlBox);

    m_deckBox = new QWidget(this);
    auto *deckColumn = new QVBoxLayout(m_deckBox);
    deckColumn->setContentsMargins(0, 0, 0, 0);
    deckColumn->setSpacing(6);
    deckColumn->addWidget(new TextLabel(tr("回覆內容"), 12, QFont::Normal, namedColor(NamedColor::PrimaryText), m_deckBox));
    m_deck = picker(tr("回覆內容"), m_deckBox);
    m_deck->setObjectName(QStringLiteral("replyDeck"));
    connect(m_deck, &QComboBox::activated, this, [this](int index) {
        // The first row carries an empty id, so choosing it clears deckId and brings the reply
        // text field back; the other rows carry their deck's id.
        const QString id = m_deck->itemData(index).toString();
        change([&id](RichMenuAction &action) { action.deckId = id; });
    });
    deckColumn->addWidget(m_deck);
    m_replyText = new QPlainTextEdit(m_deckBox);
    m_replyText->setObjectName(QStringLiteral("replyText"));
    m_replyText->setAccessibleName(tr("回覆的文字"));
    // Tab moves the focus on to the next field instead of typing a tab character into the reply.
    m_replyText->setTabChangesFocus(true);
    EditorStyle::apply(m_replyText, 90);
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires on setPlainText(),
    // so this handler has to check m_refreshing itself before it reads the text.
    connect(m_replyText, &QPlainTextEdit::textChanged, this, [this] {
        if (m_refreshing)
            return;
        const QString text = m_replyText->toPlainText();
        change([&text](RichMenuAction &action) { action.text = text; });
    });
    deckColumn->addWidget(m_replyText);
    m_replyHint = new TextLabel(tr("要回覆卡片或清單，先到「回覆內容庫」建立內容組。"), 11, QFont::Normal,
                                namedColor(NamedColor::SecondaryText), m_deckBox);
    m_replyHint->setObjectName(QStringLiteral("replyHint"));
    m_replyHint->setWordWrap(true);
    deckColumn->addWidget(m_replyHint);
    column->addWidget(m_deckBox);

    m_tabBox = new QWidget(this);
    auto *tabRow = new QHBoxLayout(m_tabBox);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(8);
    tabRow->addWidget(new TextLabel(tr("切換到"), 12, QFont::Normal, namedColor(NamedColor::PrimaryText), m_tabBox));
    m_tab = picker(tr("切換到"), m_tabBox);
    m_tab->setObjectName(QStringLiteral("switchTarget"));
    connect(m_tab, &QComboBox::activated, this, [this](int index) {
        // The row number is stored as it is, since refresh() lists the design's tabs in order: the
        // second row gives tabIndex 1.
        if (index >= 0)
            change([index](RichMenuAction &action) { action.tabIndex = index; });
    });
    tabRow->addWidget(m_tab, 1);
    column->addWidget(m_tabBox);

    m_featureRow = new QWidget(this);
    auto *featureRow = new QHBoxLayout(m_featureRow);
    featureRow->setContentsMargins(0, 0, 0, 0);
    featureRow->setSpacing(5);
    featureRow->addWidget(new IconView(QStringLiteral("exclamationmark.triangle"), 11, namedColor(NamedColor::Orange),
                                       m_featureRow),
                          0, Qt::AlignTop);
    m_featureWarning = warningLabel(m_featureRow);
    m_featureWarning->setObjectName(QStringLiteral("featureWarning"));
    featureRow->addWidget(m_featureWarning, 1);
    column->addWidget(m_featureRow);

    m_passThroughHint = new TextLabel(tr("發佈時會自動加進「Webhook 轉發 › Vorsk不回應的關鍵字」。"), 11, QFont::Normal,
                                      namedColor(NamedColor::SecondaryText), this);
    m_passThroughHint->setObjectName(QStringLiteral("passThroughHint"));
    m_passThroughHint->setWordWrap(true);
    column->addWidget(m_passThroughHint);
    // Has to come last, as refresh() touches every field widget created above; it puts the editor
    // in the state of a default action until setAction() is called.
    refresh();
}

void ActionEditor::setAction(const RichMenuAction &action, const std::optional<RichMenuDesign> &design)
{
    m_action = action;
    m_design = design;
    refresh();
}

// Filters m_kinds without changing their order. An account with no runtime counts as not
// forwarding, and a missing design as one without tabs.
QList<RichMenuActionKind> ActionEditor::offeredKinds() const
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    const bool forwarding = rt && rt->settings().forward.isActive();
    QList<RichMenuActionKind> offered;
    for (const RichMenuActionKind kind : m_kinds) {
        if (kind == RichMenuActionKind::SwitchTab && !(m_allowTabs && m_design && m_design->hasTabs()))
            continue;
        if (kind == RichMenuActionKind::PassThrough && !forwarding)
            continue;
        offered.append(kind);
    }
    return offered;
}

// The one way a user's edit reaches the action. The signal comes after the redraw, when
// m_refreshing is false again, so a listener sees widgets that match the action and may call
// setAction() in turn.
void ActionEditor::change(const std::function<void(RichMenuAction &)> &edit)
{
    if (m_refreshing)
        return;
    edit(m_action);
    refresh();
    Q_EMIT actionEdited(m_action);
}

void ActionEditor::refresh()
{
    m_refreshing = true;
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    const RichMenuActionKind kind = m_action.kind;

    const QList<RichMenuActionKind> offered = offeredKinds();
    // The picker is refilled only when the offered kinds differ, and m_offered is replaced along
    // with the rows; if the two drifted apart, a chosen row would be read as another kind.
    if (offered != m_offered) {
        m_offered = offered;
        m_kind->clear();
        for (const RichMenuActionKind each : m_offered)
            m_kind->addItem(label(each));
    }
    // indexOf() gives -1 for a kind that isn't offered, which leaves the picker with no current
    // row while the action's kind stays untouched.
    m_kind->setCurrentIndex(int(m_offered.indexOf(kind)));
    m_help->setText(help(kind));
    m_mac->setVisible(!worksWhenMacOff(kind));

    m_text->setVisible(usesText(kind));
    m_text->setPlaceholderText(textPlaceholder(kind));
    // setText() moves the cursor to the end, so it is called only when the text differs. After a
    // keystroke in the middle of the field the action already holds the same text, and the cursor
    // stays where the user is typing.
    if (usesText(kind) && m_text->text() != m_action.text)
        m_text->setText(m_action.text);

    m_urlBox->setVisible(kind == RichMenuActionKind::Uri);
    if (m_url->text() != m_action.url)
        m_url->setText(m_action.url);
    // Worked out for every kind, but the label sits inside m_urlBox and so appears only for a Uri
    // action.
    const std::optional<QString> urlError = RichMenuValidator::uriError(m_action.url);
    m_urlError->setText(urlError.value_or(QString()));
    m_urlError->setVisible(urlError.has_value());

    const bool reply = kind == RichMenuActionKind::Reply;
    m_deckBox->setVisible(reply);
    // Decks are listed anew on each refresh, so added, renamed or removed ones show up the next
    // time. Without a runtime only the plain-text row remains.
    m_deck->clear();
    m_deck->addItem(tr("（回覆下方的文字）"), QString());
    if (rt) {
        for (const ContentDeck &deck : rt->contentDecks())
            m_deck->addItem(deck.name + QStringLiteral("・") + label(deck.kind), deck.id);
    }
    // An id that no listed deck has gives -1: no row is chosen, and since deckId isn't empty the
    // reply text stays hidden as well.
    m_deck->setCurrentIndex(m_deck->findData(m_action.deckId));
    const bool replyText = m_action.deckId.isEmpty();
    m_replyText->setVisible(replyText);
    m_replyHint->setVisible(replyText);
    // The same comparison as for the one-line field: setPlainText() would reset the cursor and the
    // undo history on each keystroke. As both fields share action.text, a text typed for a Message
    // turns up here after switching to Reply.
    if (m_replyText->toPlainText() != m_action.text)
        m_replyText->setPlainText(m_action.text);

    const bool switching = kind == RichMenuActionKind::SwitchTab && m_design.has_value();
    m_tabBox->setVisible(switching);
    m_tab->clear();
    if (m_design) {
        for (const RichMenuTab &tab : m_design->tabs)
            m_tab->addItem(tab.name);
    }
    // A stored index may lie outside the current design. With three tabs, 0 to 2 select a row,
    // while 3 or a negative index selects none; the action keeps its value either way.
    m_tab->setCurrentIndex(m_design && m_action.tabIndex >= 0 && m_action.tabIndex < m_design->tabs.size()
                               ? m_action.tabIndex
                               : -1);

    // At most one warning applies, as each branch asks for a different kind. Without a runtime the
    // settings can't be read, so the text stays empty and the whole row, icon included, is hidden.
    QString warning;
    if (rt && kind == RichMenuActionKind::Booking && !rt->settings().booking.enabled)
        warning = tr("預約收單目前是關閉的，顧客按了會照一般問題處理。到「回覆規則 › 預約收單」開啟。");
    else if (rt && kind == RichMenuActionKind::BookingDate && !rt->settings().booking.enabled)
        warning = tr("預約收單目前是關閉的。到「回覆規則 › 預約收單」開啟。");
    else if (rt && kind == RichMenuActionKind::Quote && !rt->settings().quote.enabled)
        warning = tr("詢價收單目前是關閉的，顧客按了會照一般問題處理。到「回覆規則 › 詢價收單」開啟。");
    m_featureWarning->setText(warning);
    m_featureRow->setVisible(!warning.isEmpty());
    m_passThroughHint->setVisible(kind == RichMenuActionKind::PassThrough);
    // Cleared only after the last widget is filled; left set, it would make change() drop every
    // later edit.
    m_refreshing = false;
}

} // namespace OstrelApp
