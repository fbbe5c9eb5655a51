#pragma once

// Checks a generated answer before it is sent: every number of two or more digits
// and every web address in it must also occur in the texts that grounded it. The
// model may otherwise invent prices, times, phone numbers and links.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace Ostrel::HallucinationGuard {

class Verdict
{
public:
    static Verdict pass() { return Verdict(true, {}); }
    static Verdict fail(QString reason) { return Verdict(false, std::move(reason)); }

    bool passed() const { return m_passed; }
    const QString &reason() const { return m_reason; }

    friend bool operator==(const Verdict &, const Verdict &) = default;

private:
    Verdict(bool passed, QString reason) : m_passed(passed), m_reason(std::move(reason)) {}
    bool m_passed;
    QString m_reason;
};

// A run that starts and ends with a digit and may hold digits, commas, full stops,
// colons, slashes and hyphens in between; or a single digit.
const QRegularExpression &numberRegex();
// An address beginning with http:// or https:// or www., up to the next white space.
const QRegularExpression &urlRegex();

// The number strings of a text (full-width forms made half-width, commas
// removed), in text order, repeats included.
QStringList numbers(const QString &text);
// The web addresses of a text, lower-cased, in text order.
QStringList urls(const QString &text);

// The first number, then the first address, not found in the allowed texts fails
// the answer. A number passes when an allowed text holds it as a whole number, or
// when its digits are the digits of whole numbers that follow one another on one
// allowed line ("10:00" against "10點00分"). Whole numbers only: "100" does not pass
// against "1000" or "10:00".
Verdict check(const QString &answer, const QStringList &allowed);

} // namespace Ostrel::HallucinationGuard
