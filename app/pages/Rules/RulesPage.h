#pragma once

// How the assistant answers the current account's customers: the system prompt,
// when a conversation goes to staff (hand-off keywords, forbidden topics,
// complaints, the human-mode and offer durations), the quick-reply buttons, the
// booking and quote intakes, the fixed messages, the longest reply and the
// off-hours window. Every control
// edits the working copy of the account's settings; the save bar saves or
// reverts them.

#include "app/ui/PageScaffold.h"

#include <QList>

class QComboBox;
class QPlainTextEdit;

namespace OstrelApp {

class AppModel;

class BookingSettingsCard;
class Card;
class GrowingTextEdit;
class HourPicker;
class KitButton;
class MessageRow;
class MinutesStepper;
class QuickReplyCard;
class QuoteSettingsCard;
class SegmentedControl;
class Stepper;
class Switch;
class TagEditor;
class TextLabel;

class RulesPage final : public PageScaffold
{
    Q_OBJECT

public:
    explicit RulesPage(AppModel &model, QWidget *parent = nullptr);

    // The strictness segment a stored confidence reads as: the nearest of 0.6,
    // 0.8 and 0.9, the lower one on a tie.
    static double complaintLevel(double confidence);
    static QString complaintLevelHelp(double level);
    static inline const QList<double> complaintLevels{0.6, 0.8, 0.9};

    GrowingTextEdit *promptEditor() const { return m_prompt; }
    KitButton *restorePromptButton() const { return m_restorePrompt; }
    TextLabel *promptCount() const { return m_promptCount; }
    TagEditor *handoffKeywords() const { return m_keywords; }
    TagEditor *forbiddenTopics() const { return m_topics; }
    QComboBox *complaintPicker() const { return m_complaint; }
    QWidget *strictnessLine() const { return m_strictness; }
    SegmentedControl *strictnessControl() const { return m_level; }
    TextLabel *strictnessHelp() const { return m_levelHelp; }
    QPlainTextEdit *exclusionsEditor() const { return m_exclusions; }
    KitButton *restoreExclusionsButton() const { return m_restoreExclusions; }
    MessageRow *complaintOfferRow() const { return m_offerRow; }
    MinutesStepper *humanModeStepper() const { return m_humanMode; }
    MinutesStepper *offerMinutesStepper() const { return m_offerMinutes; }
    QuickReplyCard *quickReplyCard() const { return m_quickReplies; }
    BookingSettingsCard *bookingCard() const { return m_bookings; }
    QuoteSettingsCard *quoteCard() const { return m_quotes; }
    // The fixed messages, in the card's order.
    const QList<MessageRow *> &messageRows() const { return m_messages; }
    Stepper *replyLengthStepper() const { return m_length; }
    Switch *offHoursSwitch() const { return m_offHours; }
    HourPicker *offHoursStart() const { return m_offStart; }
    HourPicker *offHoursEnd() const { return m_offEnd; }
    MessageRow *offHoursMessageRow() const { return m_offHoursRow; }

private:
    Card *makePromptCard();
    Card *makeHandoffCard();
    Card *makeMessagesCard();
    Card *makeLimitsCard();
    void refresh();

    AppModel &m_model;
    GrowingTextEdit *m_prompt = nullptr;
    KitButton *m_restorePrompt = nullptr;
    TextLabel *m_promptCount = nullptr;
    TagEditor *m_keywords = nullptr;
    TagEditor *m_topics = nullptr;
    QComboBox *m_complaint = nullptr;
    QWidget *m_strictness = nullptr;
    SegmentedControl *m_level = nullptr;
    TextLabel *m_levelHelp = nullptr;
    QPlainTextEdit *m_exclusions = nullptr;
    KitButton *m_restoreExclusions = nullptr;
    QWidget *m_offerDivider = nullptr;
    MessageRow *m_offerRow = nullptr;
    MinutesStepper *m_humanMode = nullptr;
    MinutesStepper *m_offerMinutes = nullptr;
    QuickReplyCard *m_quickReplies = nullptr;
    BookingSettingsCard *m_bookings = nullptr;
    QuoteSettingsCard *m_quotes = nullptr;
    QList<MessageRow *> m_messages;
    Stepper *m_length = nullptr;
    Switch *m_offHours = nullptr;
    QWidget *m_offHoursHours = nullptr;
    HourPicker *m_offStart = nullptr;
    HourPicker *m_offEnd = nullptr;
    QWidget *m_offHoursDivider = nullptr;
    MessageRow *m_offHoursRow = nullptr;
};

} // namespace OstrelApp
