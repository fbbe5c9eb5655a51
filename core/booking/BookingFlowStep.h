#pragma once

// What a booking or quote dialogue asks or reports next.

#include "core/booking/BookingField.h"

#include <QString>

#include <optional>

namespace Ostrel::BookingFlow {

struct Step
{
    enum class Kind {
        AskField,      // ask `field`'s question
        AskDate,
        AskTime,
        AskWhichField, // ask which item to change
        Confirm,       // show the summary and ask for confirmation
        Done,          // confirmed: the record is to be made
        Cancelled,     // ended without a record (cancelled or given up)
    };

    Kind kind = Kind::AskDate;
    // Set for AskField only.
    std::optional<BookingField> field{};

    static Step askField(BookingField field) { return Step{Kind::AskField, std::move(field)}; }
    static Step askDate() { return Step{Kind::AskDate, std::nullopt}; }
    static Step askTime() { return Step{Kind::AskTime, std::nullopt}; }
    static Step askWhichField() { return Step{Kind::AskWhichField, std::nullopt}; }
    static Step confirm() { return Step{Kind::Confirm, std::nullopt}; }
    static Step done() { return Step{Kind::Done, std::nullopt}; }
    static Step cancelled() { return Step{Kind::Cancelled, std::nullopt}; }

    bool isAskField() const { return kind == Kind::AskField && field.has_value(); }
    // The short label of the processing notes: "問" and the question's name,
    // "問日期", "問時間", "問要改哪項", "確認", "完成", "取消".
    QString label() const;

    friend bool operator==(const Step &, const Step &) = default;
};

} // namespace Ostrel::BookingFlow
