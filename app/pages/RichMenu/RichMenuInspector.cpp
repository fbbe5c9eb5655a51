/*
 * Switches one column between two pages: the menu page, which is made once and only hidden, and an
 * AreaInspector, which is made and discarded as the selection changes. refresh() decides between
 * them from state.selected() and fills the menu page only while it is shown. Fields and issue
 * buttons write through m_editor.edit(), and an issue button can thereby set the selection that
 * makes refresh() swap pages. refresh() has to run after a state change for the column to follow
 * it.
 */
#include "app/pages/RichMenu/RichMenuInspector.h"

#include "app/pages/RichMenu/AreaInspector.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/IconView.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "core/richmenu/RichMenuValidator.h"
#include "core/util/Text.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// One finding: its symbol and its message, wrapped; pressing it leads to what it is about.
class IssueButton : public QAbstractButton
{
public:
    IssueButton(const RichMenuIssue &issue, QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(issue.message);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The surrounding layout has to ask for a height at the given width, or a wrapped message
        // may not get the room its lines need.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(6);
        auto *icon = new IconView(issue.blocking ? QStringLiteral("exclamationmark.circle.fill")
                                                 : QStringLiteral("info.circle"),
                                  11.5,
                                  issue.blocking ? namedColor(NamedColor::Orange)
                                                 : namedColor(NamedColor::SecondaryText),
                                  this);
        // Presses on the icon or the text land on the button itself.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new TextLabel(issue.message, 11.5, QFont::Normal, namedColor(NamedColor::PrimaryText), this);
        text->setWordWrap(true);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text, 1);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    // Only 40 wide, so a long message wraps instead of widening the column.
    QSize minimumSizeHint() const override { return {40, layout()->minimumSize().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // QAbstractButton leaves painting to its subclasses. The child widgets draw the content, so
    // only the focus ring is left to paint here.
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(namedColor(NamedColor::Blue).resolve(), 2));
        // The pen is 2 wide and centred on the path, so an inset of 1 keeps the ring within the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter press the button as well; other keys, Space among them, go to the base
        // class.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

} // namespace

RichMenuInspector::RichMenuInspector(RichMenuEditor &editor, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("richMenuInspector"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(0);

    m_menu = new QWidget(this);
    m_menu->setObjectName(QStringLiteral("menuInspector"));
    auto *menu = new QVBoxLayout(m_menu);
    menu->setContentsMargins(0, 0, 0, 0);
    menu->setSpacing(16);
    menu->addWidget(new TextLabel(tr("整張選單"), 15, QFont::DemiBold, namedColor(NamedColor::PrimaryText), m_menu));

    auto *chatBar = new QVBoxLayout;
    chatBar->setSpacing(6);
    chatBar->addWidget(new TextLabel(tr("選單列文字"), 12, QFont::DemiBold, namedColor(NamedColor::PrimaryText), m_menu));
    m_chatBar = new QLineEdit(m_menu);
    m_chatBar->setObjectName(QStringLiteral("chatBarText"));
    m_chatBar->setPlaceholderText(tr("例如：點我看菜單"));
    m_chatBar->setAccessibleName(tr("選單列文字"));
    FieldStyle::apply(m_chatBar);
    // Too long a text is still stored; refresh() only colours the count.
    connect(m_chatBar, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_editor.edit([&text](RichMenuEditorState &state) { state.design.chatBarText = text; });
    });
    chatBar->addWidget(m_chatBar);
    m_chatBarCount = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText), m_menu);
    m_chatBarCount->setObjectName(QStringLiteral("chatBarCount"));
    m_chatBarCount->setWordWrap(true);
    chatBar->addWidget(m_chatBarCount);
    menu->addLayout(chatBar);

    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(8);
    auto *switchLabel = new TextLabel(tr("顧客打開聊天室時，選單預設展開"), 12.5, QFont::Normal,
                                      namedColor(NamedColor::PrimaryText), m_menu);
    switchLabel->setWordWrap(true);
    switchRow->addWidget(switchLabel, 1);
    m_openByDefault = new Switch(m_menu);
    m_openByDefault->setObjectName(QStringLiteral("selectedByDefault"));
    m_openByDefault->setAccessibleName(tr("顧客打開聊天室時，選單預設展開"));
    connect(m_openByDefault, &Switch::clicked, this, [this](bool on) {
        m_editor.edit([on](RichMenuEditorState &state) { state.design.selectedByDefault = on; });
    });
    switchRow->addWidget(m_openByDefault, 0, Qt::AlignTop);
    menu->addLayout(switchRow);
    menu->addWidget(new CardDivider(0, m_menu));
    menu->addWidget(
        new TextLabel(tr("點畫布上的區塊開始編輯。"), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), m_menu));

    m_issueBox = new QWidget(m_menu);
    m_issueBox->setObjectName(QStringLiteral("issueList"));
    m_issueRows = new QVBoxLayout(m_issueBox);
    m_issueRows->setContentsMargins(0, 0, 0, 0);
    m_issueRows->setSpacing(6);
    // This heading is not in m_issueButtons, so refreshIssues() leaves it in place and appends the
    // findings below it.
    m_issueRows->addWidget(new TextLabel(tr("待處理"), 12, QFont::DemiBold, namedColor(NamedColor::PrimaryText), m_issueBox));
    menu->addWidget(m_issueBox);
    m_column->addWidget(m_menu);
    m_column->addStretch(1);
    // Needs every widget above. If an area is selected already, this creates its inspector at
    // once.
    refresh();
}

// Builds a button per finding, but only when the ids or their order changed, so an unchanged list
// keeps its buttons and the keyboard focus on them.
void RichMenuInspector::refreshIssues()
{
    const QList<RichMenuIssue> issues = m_editor.issues();
    QStringList ids;
    for (const RichMenuIssue &issue : issues)
        ids << issue.id();
    // Set before the early return: on a first call without findings both id lists are empty, and
    // the box would otherwise stay visible with a bare heading.
    m_issueBox->setVisible(!issues.isEmpty());
    if (ids == m_issueIds)
        return;
    m_issueIds = ids;
    // The click that led here may come from one of these buttons, so deletion waits for the event
    // loop. Until then the old button still exists and has to leave the layout and be hidden.
    for (QWidget *button : std::as_const(m_issueButtons)) {
        m_issueRows->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_issueButtons.clear();
    for (const RichMenuIssue &issue : issues) {
        auto *button = new IssueButton(issue, m_issueBox);
        button->setObjectName(QStringLiteral("issue"));
        // The finding is captured by value because issues is a local list that is gone when the
        // button is pressed.
        connect(button, &QAbstractButton::clicked, this, [this, issue] {
            m_editor.edit([&issue](RichMenuEditorState &state) {
                // The tab comes first: setTabIndex() can clear selectedArea, which would undo the
                // selection made below.
                if (issue.tabIndex)
                    state.setTabIndex(*issue.tabIndex);
                state.selectedArea = issue.areaId;
            });
        });
        m_issueRows->addWidget(button);
        m_issueButtons.append(button);
    }
}

void RichMenuInspector::refresh()
{
    const RichMenuEditorState &state = m_editor.state();
    const RichMenuArea *selected = state.selected();
    const bool custom = state.isCustomTab();
    if (!selected) {
        if (m_area) {
            m_column->removeWidget(m_area);
            m_area->hide();
            m_area->deleteLater();
            m_area = nullptr;
        }
        m_menu->show();
        const RichMenuDesign &design = state.design;
        // Text typed here already matches; setting it again would throw the cursor to the end.
        if (m_chatBar->text() != design.chatBarText)
            m_chatBar->setText(design.chatBarText);
        // Counted in graphemes rather than with QString::size(), whose UTF-16 units can count one
        // emoji as two.
        const qsizetype count = Text::graphemeCount(design.chatBarText);
        m_chatBarCount->setText(tr("聊天室最下方那一條的文字，") + QString::number(count)
                                + QStringLiteral("／") + QString::number(RichMenuValidator::maxChatBarText)
                                + tr(" 字"));
        // With a limit of 14, a count of 14 is still grey and 15 turns red.
        m_chatBarCount->setColor(count > RichMenuValidator::maxChatBarText ? namedColor(NamedColor::Red)
                                                                          : namedColor(NamedColor::SecondaryText));
        m_openByDefault->setChecked(design.selectedByDefault);
        refreshIssues();
        return;
    }
    // An AreaInspector gets its area id and custom flag when constructed, so a change of either
    // calls for a new one; otherwise the present one is refreshed and its fields live on.
    if (m_area && (m_area->areaId() != selected->id || m_area->isCustom() != custom)) {
        m_column->removeWidget(m_area);
        m_area->hide();
        m_area->deleteLater();
        m_area = nullptr;
    }
    m_menu->hide();
    if (!m_area) {
        m_area = new AreaInspector(m_editor, selected->id, custom, this);
        // Position 0 puts it above the hidden menu page and the stretch, which keeps it at the
        // top.
        m_column->insertWidget(0, m_area);
        m_area->show();
    } else {
        m_area->refresh();
    }
}

} // namespace OstrelApp
