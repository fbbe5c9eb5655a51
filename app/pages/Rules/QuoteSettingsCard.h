#pragma once

// The rules page's card of the quote intake: whether price enquiries and
// bargaining are turned into quote requests, the questions asked (with four
// ready-made lists that replace them after a confirmation), the opening line
// and the completion message, how the intake starts (the assistant's judgement,
// keywords, an offer when the knowledge has no answer) and whether the owners
// get a LINE push. Every control edits the working copy of the current
// account's settings; the page's save bar saves or reverts them.

#include "app/ui/Card.h"
#include "core/booking/QuoteSettings.h"

#include <QList>

class QMenu;
class QRadioButton;

namespace OstrelApp {

class AppModel;
class BookingFieldsEditor;
class GrowingTextEdit;
class KitButton;
class Switch;
class TagEditor;
class TemplateEditor;
class TextLabel;

class QuoteSettingsCard final : public Card
{
    Q_OBJECT

public:
    using Preset = Ostrel::QuoteSettings::Preset;
    using IntentMode = Ostrel::QuoteSettings::IntentMode;

    explicit QuoteSettingsCard(AppModel &model, QWidget *parent = nullptr);

    // What choosing a template in the menu does: asks, then replaces the questions.
    void choosePreset(Preset preset);

    Switch *enabledSwitch() const { return m_enabled; }
    TextLabel *offText() const { return m_offText; }
    QWidget *form() const { return m_form; }
    KitButton *presetButton() const { return m_presetButton; }
    QMenu *presetMenu() const { return m_presetMenu; }
    GrowingTextEdit *introEditor() const { return m_intro; }
    BookingFieldsEditor *fieldsEditor() const { return m_fields; }
    TemplateEditor *completionEditor() const { return m_completion; }
    Switch *byIntentSwitch() const { return m_byIntent; }
    QWidget *intentModeRow() const { return m_modeRow; }
    // In the order of the modes.
    const QList<QRadioButton *> &intentModeButtons() const { return m_modes; }
    TagEditor *keywords() const { return m_keywords; }
    Switch *offerSwitch() const { return m_offer; }
    Switch *notifySwitch() const { return m_notify; }

private:
    void refresh();

    AppModel &m_model;
    Switch *m_enabled;
    TextLabel *m_offText;
    QWidget *m_offBox;
    QWidget *m_form;
    KitButton *m_presetButton;
    QMenu *m_presetMenu;
    GrowingTextEdit *m_intro;
    BookingFieldsEditor *m_fields;
    TemplateEditor *m_completion;
    Switch *m_byIntent;
    QWidget *m_modeDivider;
    QWidget *m_modeRow;
    QList<QRadioButton *> m_modes;
    TagEditor *m_keywords;
    Switch *m_offer;
    Switch *m_notify;
};

} // namespace OstrelApp
