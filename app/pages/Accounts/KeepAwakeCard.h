#pragma once

// Keeping the computer from idle sleep so it keeps answering: the switch, the
// durations, whether the display stays on too, what this desktop lets us hold
// (logind's idle inhibitor, the screen saver's inhibitor) and the warning about
// laptops with a closed lid. The card only shows and changes the model's
// keep-awake state; the inhibitors, the expiry and the saving are the model's.

#include "app/ui/Card.h"

namespace OstrelApp {

class AppModel;
class KeepAwakeDurationButtons;
class StatusPill;
class Switch;
class TextLabel;

class KeepAwakeCard final : public Card
{
    Q_OBJECT

public:
    explicit KeepAwakeCard(AppModel &model, QWidget *parent = nullptr);

    StatusPill *statePill() const { return m_pill; }
    Switch *keepAwakeSwitch() const { return m_keepAwake; }
    TextLabel *keepAwakeHelp() const { return m_help; }
    KeepAwakeDurationButtons *durations() const { return m_durations; }
    Switch *displaySwitch() const { return m_display; }
    // What this desktop supports, one line per inhibitor.
    TextLabel *supportLabel() const { return m_support; }

    // The support text for the power layer's present knowledge.
    static QString supportText(const AppModel &model);

private:
    void refresh();

    AppModel &m_model;
    StatusPill *m_pill;
    Switch *m_keepAwake;
    TextLabel *m_help;
    KeepAwakeDurationButtons *m_durations;
    Switch *m_display;
    TextLabel *m_support;
};

} // namespace OstrelApp
