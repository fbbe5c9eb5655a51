#pragma once

// The sheet that edits one intake question of the booking or the quote intake:
// its name, kind, question, choices and whether it must be answered. It works on
// a copy; 儲存 hands the copy back (a blank question becomes the kind's default
// question) and closes, 取消 drops it. Saving needs a name that is not blank
// and, for a choice, at least two options.

#include "app/pages/Knowledge/EditorSheet.h"
#include "core/booking/BookingField.h"

#include <functional>

class QComboBox;
class QLineEdit;

namespace OstrelApp {

class FormRow;
class GrowingTextEdit;
class SegmentedControl;
class Switch;
class TagEditor;
class TextLabel;

class BookingFieldEditor final : public EditorSheet
{
    Q_OBJECT

public:
    using Kind = Ostrel::BookingField::Kind;

    static constexpr int width = 600;
    static constexpr int height = 440;
    static constexpr int choiceHeight = 520;

    BookingFieldEditor(const Ostrel::BookingField &field, bool forQuote,
                       std::function<void(const Ostrel::BookingField &)> onSave, QWidget *parent = nullptr);

    // What the kind collects, shown under the kind selector.
    static QString kindHelp(Kind kind);
    // The question asked when the owner leaves it blank.
    static QString defaultQuestion(Kind kind, bool forQuote);
    // The kinds the booking intake offers, in the selector's order.
    static const QList<Kind> &bookingKinds();
    // A new question as the add button makes it.
    static Ostrel::BookingField newField();

    const Ostrel::BookingField &field() const { return m_field; }
    bool forQuote() const { return m_forQuote; }
    TextLabel *titleLabel() const { return m_title; }
    QLineEdit *nameField() const { return m_name; }
    // The booking intake's segments, or the quote intake's menu (the other is null).
    SegmentedControl *kindSegments() const { return m_segments; }
    QComboBox *kindMenu() const { return m_menu; }
    TextLabel *kindHelpLabel() const;
    GrowingTextEdit *questionEditor() const { return m_question; }
    FormRow *optionsRow() const { return m_optionsRow; }
    TagEditor *optionsEditor() const { return m_options; }
    Switch *requiredSwitch() const { return m_required; }

    bool hasEdits() const override;

protected:
    bool canSave() const override;
    QCoro::Task<std::optional<QString>> commit() override;
    bool keepsReturn(QWidget *focus) const override;

private:
    void setKind(Kind kind);
    void refresh();

    Ostrel::BookingField m_original;
    Ostrel::BookingField m_field;
    bool m_forQuote;
    std::function<void(const Ostrel::BookingField &)> m_onSave;
    TextLabel *m_title = nullptr;
    QLineEdit *m_name = nullptr;
    SegmentedControl *m_segments = nullptr;
    QComboBox *m_menu = nullptr;
    FormRow *m_kindRow = nullptr;
    GrowingTextEdit *m_question = nullptr;
    QWidget *m_optionsDivider = nullptr;
    FormRow *m_optionsRow = nullptr;
    TagEditor *m_options = nullptr;
    Switch *m_required = nullptr;
};

} // namespace OstrelApp
