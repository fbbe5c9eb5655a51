#pragma once

// Finds FAQ-style question-answer pairs in a reference document: a question line
// ("Q:", "問：", optionally as a Markdown heading or in bold), optional alias lines
// ("其他問法：…"), then the answer lines up to the next question, rule or heading.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Ostrel::DocumentQA {

struct Pair
{
    QString question; // without its marker, never empty
    QStringList aliases; // trimmed, non-empty, in document order
    QString answer; // the answer lines, trimmed, never empty

    friend bool operator==(const Pair &, const Pair &) = default;
};

// The ICU pattern of a question line; group 1 is the question.
inline constexpr char16_t questionPattern[] =
    u"^(?:#{1,6}\\s*)?(?:\\*\\*)?\\s*(?:問|Q|q)\\s*[：:]\\s*(.+?)\\s*(?:\\*\\*)?\\s*$";

// The pairs of the text, in document order. Never fails.
QList<Pair> extract(QStringView text);

} // namespace Ostrel::DocumentQA
