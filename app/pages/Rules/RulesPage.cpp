/*
 * Builds the page's cards and keeps their controls in step with the current account's reply rules.
 * A control's signal hands a small function to SettingsEdit::edit, which passes it the settings to
 * change; the model's change signals lead to refresh(), which writes the rules back into the
 * controls. The edit handlers touch no other widget, so the character count, the help text and the
 * rows that come and go depend on refresh(). The cards must be built before the first refresh(),
 * which uses their controls without null checks.
 */
#include "app/pages/Rules/RulesPage.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Rules/BookingSettingsCard.h"
#include "app/pages/Rules/QuickReplyCard.h"
#include "app/pages/Rules/QuoteSettingsCard.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FieldStyle.h"
#include "app/ui/FormRow.h"
#include "app/ui/GrowingTextEdit.h"
#include "app/ui/HourPicker.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/MessageRow.h"
#include "app/ui/MinutesStepper.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TagEditor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/util/Text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace OstrelApp {

using Ostrel::AppSettings;
using Ostrel::ComplaintAction;
using Ostrel::ReplyRules;

namespace {

// Turning off hours on opens the window from 22:00 to 09:00.
constexpr int offHoursOnStart = 22;
// The two hours must differ, because equal hours read as switched off. An end below the start runs
// past midnight: 22 to 9 spans 11 hours.
constexpr int offHoursOnEnd = 9;

// Card rows are widgets, so a bare layout needs this box around it. The box takes ownership of the
// layout but has no parent itself until the caller adds it to a card.
QWidget *inset(QLayout *layout, int margin)
{
    auto *box = new QWidget;
    layout->setContentsMargins(margin, margin, margin, margin);
    box->setLayout(layout);
    return box;
}

KitButton *smallButton(const QString &text, const char *name)
{
    auto *button = new KitButton(text, KitButton::Style::Bordered);
    button->setObjectName(QString::fromLatin1(name));
    button->setControlSize(KitButton::Size::Small);
    return button;
}

} // namespace

// Moves on from the first level only for one that is strictly nearer, so the list has to stay in
// ascending order for ties to go down. 0.72 is 0.12 from 0.6 and 0.08 from 0.8, which gives 0.8;
// values beyond the ends give the end level, so 0.2 reads as 0.6 and 1.0 as 0.9. The result is an
// element of the list itself, which lets callers look it up or compare it exactly.
double RulesPage::complaintLevel(double confidence)
{
    double best = complaintLevels.first();
    double distance = std::abs(confidence - best);
    for (const double level : complaintLevels) {
        // On paper 0.85 is 0.05 from both 0.8 and 0.9, but doubles hold none of these exactly and
        // the two distances differ in their last digits. The margin below keeps that noise from
        // choosing the level, so 0.8 stays.
        const double d = std::abs(confidence - level);
        // A tie (within rounding) keeps the lower level.
        if (d < distance - 1e-9) {
            best = level;
            distance = d;
        }
    }
    return best;
}

// Compares doubles exactly, which works because refresh() passes a value from complaintLevel(). An
// unsnapped value such as 0.65 would get the middle text.
QString RulesPage::complaintLevelHelp(double level)
{
    if (level == 0.6)
        return tr("寬鬆：只要有點像客訴就處理。比較不會漏掉，但語氣不滿的一般詢問也可能被算進來。");
    if (level == 0.9)
        return tr("嚴格：AI 很確定才算客訴。比較不會誤判，但語氣含蓄的客訴可能被當成一般問題。");
    return tr("一般：AI 有相當把握才算客訴。把握不夠時照一般問題回答。");
}

// The quick-reply, booking and quote cards are given the model themselves and refresh() leaves
// them alone; it fills the other four cards.
RulesPage::RulesPage(AppModel &model, QWidget *parent)
    : PageScaffold(model.settingsEditing(), PageCatalogue::headerInfo(Page::Rules), true, nullptr, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("page-rules"));
    addContent(makePromptCard());
    addContent(makeHandoffCard());
    m_quickReplies = new QuickReplyCard(model);
    addContent(m_quickReplies);
    m_bookings = new BookingSettingsCard(model);
    addContent(m_bookings);
    m_quotes = new QuoteSettingsCard(model);
    addContent(m_quotes);
    addContent(makeMessagesCard());
    addContent(makeLimitsCard());

    // The current account's working settings: another account's changes, or
    // this one's conversations and counts, leave the fields alone.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        // refresh() reads whichever account is current at that moment, so the same controls serve
        // them all and are refilled when the accounts change.
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId() && (aspects & AccountRuntime::Aspect::Settings))
            refresh();
    });
    // The settings that already exist have not been signalled to this page, so the first fill is
    // made directly.
    refresh();
}

Card *RulesPage::makePromptCard()
{
    auto *card = new Card(Card::Header{tr("系統指令"),
                                       tr("回覆風格、排版、只有打招呼時怎麼回。事實資料請放知識庫，不要寫在這裡"),
                                       QStringLiteral("text.quote"), namedColor(NamedColor::Purple)});
    card->setObjectName(QStringLiteral("systemPromptCard"));
    m_restorePrompt = smallButton(tr("還原預設"), "restorePrompt");
    card->setAccessory(m_restorePrompt);

    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    m_prompt = new GrowingTextEdit(280, std::nullopt, true);
    m_prompt->setObjectName(QStringLiteral("systemPrompt"));
    m_prompt->setTabChangesFocus(true);
    column->addWidget(m_prompt);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new IconView(QStringLiteral("wand.and.stars"), 11.5, namedColor(NamedColor::SecondaryText)), 0,
                    Qt::AlignTop);
    auto *importNote = new TextLabel(tr("參考資料中的「# 系統指令」段落，匯入時會自動覆蓋這裡"), 11.5, QFont::Normal,
                                     namedColor(NamedColor::SecondaryText));
    importNote->setWordWrap(true);
    line->addWidget(importNote, 1);
    m_promptCount = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::TertiaryText));
    m_promptCount->setObjectName(QStringLiteral("promptCount"));
    line->addWidget(m_promptCount, 0, Qt::AlignTop);
    column->addLayout(line);
    card->addRow(inset(column, 16));

    // textChanged fires for text set by code as well as for typing, so anything that fills this
    // editor without blocking its signals also writes to the settings.
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_prompt->toPlainText();
        // The inner function holds the text by reference, so it may run only while this handler is
        // still active.
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.rules.systemPrompt = text; });
    });
    connect(m_restorePrompt, &KitButton::clicked, this, [this] {
        // Changes the setting alone; the editor receives the default text through refresh(), so
        // the two cannot drift apart.
        SettingsEdit::edit(m_model, [](AppSettings &s) { s.rules.systemPrompt = ReplyRules::defaultSystemPrompt(); });
    });
    return card;
}

// The strictness controls and the offer row are always created, whatever the complaint action is,
// and refresh() shows or hides them. Their pointers are therefore valid in every state.
Card *RulesPage::makeHandoffCard()
{
    auto *card = new Card(Card::Header{tr("轉接專人"), tr("什麼情況交給真人處理"),
                                       QStringLiteral("person.fill.questionmark"), namedColor(NamedColor::Orange)});
    card->setObjectName(QStringLiteral("handoffCard"));

    m_keywords = new TagEditor({}, tr("例如：專人"), namedColor(NamedColor::Orange));
    m_keywords->setObjectName(QStringLiteral("handoffKeywords"));
    m_keywords->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->addRow(new FormRow(tr("轉人工關鍵字"), tr("顧客訊息包含任一個詞就直接轉專人。第一個詞會填入訊息中的 {關鍵字}"),
                             FormRow::Alignment::Top, m_keywords));
    card->addRow(new CardDivider(18));
    m_topics = new TagEditor({}, tr("例如：醫療建議"), namedColor(NamedColor::Red));
    m_topics->setObjectName(QStringLiteral("forbiddenTopics"));
    m_topics->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->addRow(new FormRow(tr("禁止回答的主題"), tr("命中時先詢問顧客「需要轉接專人嗎？」，顧客回「要」才轉"),
                             FormRow::Alignment::Top, m_topics));
    card->addRow(new CardDivider(18));

    // Complaints.
    auto *complaint = new QWidget;
    complaint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *complaintColumn = new QVBoxLayout(complaint);
    complaintColumn->setContentsMargins(0, 0, 0, 0);
    complaintColumn->setSpacing(10);
    m_complaint = new QComboBox;
    m_complaint->setObjectName(QStringLiteral("complaintAction"));
    m_complaint->setFont(KitFont::font(13));
    m_complaint->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each item carries its enum value as data, and both reading and selecting go through that
    // data. The order here is only the order shown and can change without touching stored
    // settings.
    for (const ComplaintAction action : {ComplaintAction::Handoff, ComplaintAction::Offer, ComplaintAction::Ignore})
        m_complaint->addItem(Ostrel::complaintActionLabel(action), int(action));
    complaintColumn->addWidget(m_complaint, 0, Qt::AlignLeft);
    // One container for the selector and its help text, so a single setVisible() in refresh()
    // hides both when complaints are ignored.
    m_strictness = new QWidget;
    m_strictness->setObjectName(QStringLiteral("strictness"));
    auto *strictnessColumn = new QVBoxLayout(m_strictness);
    strictnessColumn->setContentsMargins(0, 0, 0, 0);
    strictnessColumn->setSpacing(10);
    auto *levelLine = new QHBoxLayout;
    levelLine->setSpacing(10);
    levelLine->addWidget(new TextLabel(tr("判斷的嚴格程度"), 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    // The segments must match complaintLevels in number and order, because the index is used
    // directly in both directions: segment 1 stores 0.8, and 0.8 selects segment 1.
    m_level = new SegmentedControl({tr("寬鬆"), tr("一般"), tr("嚴格")});
    m_level->setObjectName(QStringLiteral("complaintLevel"));
    m_level->setFixedWidth(200);
    levelLine->addWidget(m_level);
    levelLine->addStretch(1);
    strictnessColumn->addLayout(levelLine);
    m_levelHelp = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_levelHelp->setObjectName(QStringLiteral("complaintLevelHelp"));
    m_levelHelp->setWordWrap(true);
    strictnessColumn->addWidget(m_levelHelp);
    complaintColumn->addWidget(m_strictness);
    card->addRow(new FormRow(tr("AI 判斷是客訴時"),
                             tr("顧客在抱怨已經發生的問題、要求退款或找負責人。這是 AI 看整句話的意思判斷的，和上面的關鍵字無關"),
                             FormRow::Alignment::Top, complaint));
    card->addRow(new CardDivider(18));

    auto *exclusions = new QWidget;
    exclusions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *exclusionsColumn = new QVBoxLayout(exclusions);
    exclusionsColumn->setContentsMargins(0, 0, 0, 0);
    exclusionsColumn->setSpacing(6);
    m_exclusions = new GrowingTextEdit(84, std::nullopt, false);
    m_exclusions->setObjectName(QStringLiteral("complaintExclusions"));
    m_exclusions->setTabChangesFocus(true);
    exclusionsColumn->addWidget(m_exclusions);
    auto *exclusionsLine = new QHBoxLayout;
    exclusionsLine->addWidget(new TextLabel(tr("最多取前 8 行、每行 80 字"), 11.5, QFont::Normal,
                                            namedColor(NamedColor::TertiaryText)));
    exclusionsLine->addStretch(1);
    m_restoreExclusions = smallButton(tr("還原範例"), "restoreExclusions");
    exclusionsLine->addWidget(m_restoreExclusions);
    exclusionsColumn->addLayout(exclusionsLine);
    card->addRow(new FormRow(tr("不算客訴的情況"),
                             tr("用自己的話寫，一行一種。Vorsk會把這段加進給 AI 的判斷說明，這些情況會當成一般詢問，由 AI 繼續回答"),
                             FormRow::Alignment::Top, exclusions));

    // Kept in a member, unlike the fixed dividers, so that it hides together with the offer row.
    // Left visible, it would sit directly above the next divider as a double line.
    m_offerDivider = new CardDivider(18);
    card->addRow(m_offerDivider);
    m_offerRow = new MessageRow(tr("客訴時先詢問"), tr("AI 判斷是客訴時回這段話，顧客回「要」才轉接專人"));
    m_offerRow->setObjectName(QStringLiteral("complaintOfferRow"));
    card->addRow(m_offerRow);
    card->addRow(new CardDivider(18));

    m_humanMode = new MinutesStepper(5, 240, 5);
    m_humanMode->setObjectName(QStringLiteral("humanModeMinutes"));
    card->addRow(new FormRow(tr("人工模式時長"), tr("轉人工或店家親自回覆後，AI 暫停回覆該顧客的時間"),
                             FormRow::Alignment::Center, m_humanMode));
    card->addRow(new CardDivider(18));
    m_offerMinutes = new MinutesStepper(1, 60, 1);
    m_offerMinutes->setObjectName(QStringLiteral("handoffOfferMinutes"));
    card->addRow(new FormRow(tr("等待顧客回答"), tr("詢問是否轉人工後，多久內回「要」仍有效"), FormRow::Alignment::Center,
                             m_offerMinutes));

    connect(m_keywords, &TagEditor::tagsEdited, this, [this](const QStringList &tags) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.rules.handoffKeywords = tags; });
    });
    connect(m_topics, &TagEditor::tagsEdited, this, [this](const QStringList &tags) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.rules.forbiddenTopics = tags; });
    });
    // QComboBox emits activated only for a choice by the user, so setCurrentIndex() in refresh()
    // does not come back here as an edit.
    connect(m_complaint, &QComboBox::activated, this, [this](int index) {
        const auto action = ComplaintAction(m_complaint->itemData(index).toInt());
        SettingsEdit::edit(m_model, [action](AppSettings &s) { s.rules.complaintAction = action; });
    });
    connect(m_level, &SegmentedControl::activated, this, [this](int index) {
        // An index such as -1 for no selection must not reach the list access below, which
        // requires a valid position.
        if (index < 0 || index >= complaintLevels.size())
            return;
        // A stored value between the levels is replaced only here. 0.72 is shown as the middle
        // segment yet stays 0.72 until a segment is activated, which then stores exactly 0.6, 0.8
        // or 0.9.
        const double level = complaintLevels[index];
        SettingsEdit::edit(m_model, [level](AppSettings &s) { s.rules.complaintConfidence = level; });
    });
    connect(m_exclusions, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_exclusions->toPlainText();
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.rules.complaintExclusions = text; });
    });
    connect(m_restoreExclusions, &KitButton::clicked, this, [this] {
        SettingsEdit::edit(m_model,
                           [](AppSettings &s) { s.rules.complaintExclusions = ReplyRules::defaultComplaintExclusions(); });
    });
    connect(m_offerRow, &MessageRow::textEdited, this, [this](const QString &text) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.rules.complaintOfferMessage = text; });
    });
    connect(m_humanMode, &MinutesStepper::valueEdited, this, [this](int minutes) {
        SettingsEdit::edit(m_model, [minutes](AppSettings &s) { s.rules.humanModeMinutes = minutes; });
    });
    connect(m_offerMinutes, &MinutesStepper::valueEdited, this, [this](int minutes) {
        SettingsEdit::edit(m_model, [minutes](AppSettings &s) { s.rules.handoffOfferMinutes = minutes; });
    });
    return card;
}

// One table drives all the rows, each entry naming the rule it edits, so a single loop and a
// single handler serve every message. refresh() fills the rows by position from a list of its own,
// so an entry added, removed or moved here needs the same change there.
Card *RulesPage::makeMessagesCard()
{
    auto *card = new Card(Card::Header{tr("固定訊息"), tr("可以用 {關鍵字} 代表第一個轉人工關鍵字，下方會即時預覽"),
                                       QStringLiteral("text.bubble.fill"), namedColor(NamedColor::Blue)});
    card->setObjectName(QStringLiteral("messagesCard"));
    struct Message
    {
        QString label;
        QString help;
        // A pointer to member names the field without tying it to one object, so the handler can
        // apply it to whatever settings the edit passes in.
        QString ReplyRules::*field;
    };
    const QList<Message> messages{
        {tr("知識庫沒有答案"), tr("AI 找不到依據時"), &ReplyRules::noAnswerMessage},
        {tr("命中禁止主題"), tr("會詢問顧客是否轉人工"), &ReplyRules::forbiddenMessage},
        {tr("顧客婉拒轉人工"), tr("顧客回「不用」時"), &ReplyRules::declineMessage},
        {tr("轉人工"), tr("確定轉接專人時"), &ReplyRules::handoffMessage},
        {tr("加入好友歡迎"), tr("新好友加入時"), &ReplyRules::welcomeMessage},
        {tr("AI 回覆告知"), tr("附在歡迎訊息後面"), &ReplyRules::aiDisclosure},
        {tr("問候備援"), tr("模型不可用時的問候回覆"), &ReplyRules::greetingMessage},
    };
    for (const Message &message : messages) {
        // The list is still empty for the first row only, so dividers fall between rows: seven
        // rows get six.
        if (!m_messages.isEmpty())
            card->addRow(new CardDivider(18));
        auto *row = new MessageRow(message.label, message.help);
        card->addRow(row);
        m_messages << row;
        // Copied out because the table is gone once this function returns, while the handler lives
        // on with the row.
        const auto field = message.field;
        connect(row, &MessageRow::textEdited, this, [this, field](const QString &text) {
            SettingsEdit::edit(m_model, [&](AppSettings &s) { s.rules.*field = text; });
        });
    }
    return card;
}

// The off-hours window has no flag of its own: the switch, the pickers and the message row all
// derive from whether the start and end hours differ.
Card *RulesPage::makeLimitsCard()
{
    auto *card = new Card(Card::Header{tr("長度與時段"), std::nullopt, QStringLiteral("clock.fill"),
                                       namedColor(NamedColor::Teal)});
    card->setObjectName(QStringLiteral("limitsCard"));
    m_length = new Stepper(50, 400, 10);
    m_length->setObjectName(QStringLiteral("maxReplyCharacters"));
    // Rounds the stepper's double the same way as the change handler below, so the number shown is
    // the number stored.
    m_length->setFormatter([](double v) -> QString { return QString::number(int(std::lround(v))) + QStringLiteral(" 字"); });
    m_length->valueLabel()->setFixedWidth(60);
    m_length->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    card->addRow(new FormRow(tr("回覆長度上限"), tr("AI 生成的回覆超過會被截斷"), FormRow::Alignment::Center, m_length));
    card->addRow(new CardDivider(18));

    auto *window = new QWidget;
    auto *windowLine = new QHBoxLayout(window);
    windowLine->setContentsMargins(0, 0, 0, 0);
    windowLine->setSpacing(10);
    m_offHours = new Switch;
    m_offHours->setObjectName(QStringLiteral("offHoursSwitch"));
    windowLine->addWidget(m_offHours);
    // Groups both pickers and the word between them, so they disappear together while the switch
    // stays in the row.
    m_offHoursHours = new QWidget;
    auto *hours = new QHBoxLayout(m_offHoursHours);
    hours->setContentsMargins(0, 0, 0, 0);
    hours->setSpacing(10);
    m_offStart = new HourPicker;
    m_offStart->setObjectName(QStringLiteral("offHoursStart"));
    hours->addWidget(m_offStart);
    hours->addWidget(new TextLabel(tr("到"), 13, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    m_offEnd = new HourPicker;
    m_offEnd->setObjectName(QStringLiteral("offHoursEnd"));
    hours->addWidget(m_offEnd);
    windowLine->addWidget(m_offHoursHours);
    windowLine->addStretch(1);
    card->addRow(new FormRow(tr("離峰時段"), tr("這段時間轉人工時改用離峰訊息"), FormRow::Alignment::Center, window));
    // Hidden along with the message row, which is the last one; otherwise a line would be left
    // hanging at the foot of the card.
    m_offHoursDivider = new CardDivider(18);
    card->addRow(m_offHoursDivider);
    m_offHoursRow = new MessageRow(tr("離峰訊息"), tr("留空則仍用一般轉人工訊息"));
    m_offHoursRow->setObjectName(QStringLiteral("offHoursMessageRow"));
    card->addRow(m_offHoursRow);

    connect(m_length, &Stepper::valueChanged, this, [this](double v) {
        const int characters = int(std::lround(v));
        // A change that rounds to the stored number is dropped, so it does not count as an edit.
        if (characters == m_model.settings().rules.maxReplyCharacters)
            return;
        SettingsEdit::edit(m_model, [characters](AppSettings &s) { s.rules.maxReplyCharacters = characters; });
    });
    connect(m_offHours, &Switch::clicked, this, [this](bool on) {
        // Both hours change within one edit, so no half-switched window is ever stored.
        SettingsEdit::edit(m_model, [on](AppSettings &s) {
            if (on) {
                // Both hours restart from the defaults, whatever the window was before. A window
                // of 20 to 8 becomes 20 and 20 when switched off, which loses the 8, and 22 to 9
                // when switched on again.
                s.rules.offHoursStart = offHoursOnStart;
                s.rules.offHoursEnd = offHoursOnEnd;
            } else {
                // The start hour stays; equal hours mean no window.
                s.rules.offHoursEnd = s.rules.offHoursStart;
            }
        });
    });
    // Picking the same hour as the end closes the window: with 22 to 9, a start of 9 gives 9 and
    // 9, and refresh() then turns the switch off and hides the pickers. The end picker behaves
    // likewise.
    connect(m_offStart, &HourPicker::hourEdited, this, [this](int hour) {
        SettingsEdit::edit(m_model, [hour](AppSettings &s) { s.rules.offHoursStart = hour; });
    });
    connect(m_offEnd, &HourPicker::hourEdited, this, [this](int hour) {
        SettingsEdit::edit(m_model, [hour](AppSettings &s) { s.rules.offHoursEnd = hour; });
    });
    connect(m_offHoursRow, &MessageRow::textEdited, this, [this](const QString &text) {
        SettingsEdit::edit(m_model, [&](AppSettings &s) { s.rules.offHoursMessage = text; });
    });
    return card;
}

// Runs after edits made on this page as well as changes from elsewhere, so it must not disturb a
// control in use or cause a further edit. Hence the comparisons and signal blockers before some of
// the setters.
void RulesPage::refresh()
{
    // With no current account there are no rules to read, and the controls keep what they last
    // showed.
    if (!m_model.currentOrNull())
        return;
    const ReplyRules &rules = m_model.settings().rules;

    SettingsEdit::show(m_prompt, rules.systemPrompt);
    // Counts what a reader sees as characters: an emoji stored as two UTF-16 units counts once,
    // where QString::size() would give 2.
    m_promptCount->setText(QString::number(Ostrel::Text::graphemeCount(rules.systemPrompt)) + QStringLiteral(" 字"));

    // After an edit in the tag editor itself the lists are already equal, so the editor is not
    // refilled under the user's hands.
    if (m_keywords->tags() != rules.handoffKeywords)
        m_keywords->setTags(rules.handoffKeywords);
    if (m_topics->tags() != rules.forbiddenTopics)
        m_topics->setTags(rules.forbiddenTopics);
    // findData() gives -1 for an action that is not in the list, which leaves the box with no
    // selection.
    const int action = m_complaint->findData(int(rules.complaintAction));
    if (m_complaint->currentIndex() != action)
        m_complaint->setCurrentIndex(action);
    m_strictness->setVisible(rules.complaintAction != ComplaintAction::Ignore);
    const double level = complaintLevel(rules.complaintConfidence);
    {
        // Showing the nearest segment must not reach the handler, which would overwrite a stored
        // 0.72 with 0.8. The braces end the blocking right after the selection, and indexOf()
        // finds the level because it comes from this same list.
        const QSignalBlocker blocker(m_level);
        m_level->setCurrentIndex(int(complaintLevels.indexOf(level)));
    }
    m_levelHelp->setText(complaintLevelHelp(level));
    SettingsEdit::show(m_exclusions, rules.complaintExclusions);
    const bool offer = rules.complaintAction == ComplaintAction::Offer;
    m_offerDivider->setVisible(offer);
    m_offerRow->setVisible(offer);
    m_offerRow->setText(rules.complaintOfferMessage);
    // The row needs the rules besides its own text because {關鍵字} stands for the first hand-off
    // keyword. A keyword change therefore has to reach every message row, even those whose text is
    // unchanged.
    m_offerRow->setRules(rules);
    m_humanMode->setValue(rules.humanModeMinutes);
    m_offerMinutes->setValue(rules.handoffOfferMinutes);

    // Must have the same order and length as the table in makeMessagesCard(): the loop below runs
    // over the rows and indexes this list, so texts[3], the hand-off message, lands in the fourth
    // row. A row without an entry here would read past the end.
    const QList<QString> texts{rules.noAnswerMessage, rules.forbiddenMessage, rules.declineMessage,
                               rules.handoffMessage,  rules.welcomeMessage,   rules.aiDisclosure,
                               rules.greetingMessage};
    for (int i = 0; i < m_messages.size(); ++i) {
        m_messages[i]->setText(texts[i]);
        m_messages[i]->setRules(rules);
    }

    {
        // Keeps the value being shown from returning through valueChanged as an edit.
        const QSignalBlocker blocker(m_length);
        m_length->setValue(rules.maxReplyCharacters);
    }
    // 22 and 9 mean on, 9 and 9 mean off. Midnight is no exception: 0 and 0 is no window, not a
    // whole day.
    const bool offHoursOn = rules.offHoursStart != rules.offHoursEnd;
    m_offHours->setChecked(offHoursOn);
    m_offHoursHours->setVisible(offHoursOn);
    m_offStart->setHour(rules.offHoursStart);
    m_offEnd->setHour(rules.offHoursEnd);
    m_offHoursDivider->setVisible(offHoursOn);
    m_offHoursRow->setVisible(offHoursOn);
    // Filled even while hidden, so the row is already current when the window is switched on.
    m_offHoursRow->setText(rules.offHoursMessage);
    m_offHoursRow->setRules(rules);
}

} // namespace OstrelApp
