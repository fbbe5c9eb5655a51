#pragma once

// The system page's numbers and addresses before they reach the working copy of
// the global settings: the text as typed, read in the current locale, and the
// rule it breaks. A value that breaks a rule never reaches the settings; the
// field shows the rule beside it instead.

#include "core/settings/GlobalSettings.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace OstrelApp::SystemNumbers {

enum class Field { Port, MetricsPort, ReplyDeadline, InferenceTimeout, HealthInterval };

inline constexpr int minimumPort = 1024;
inline constexpr int maximumPort = 65535;
// LINE takes a reply token for about a minute; past 55 s an answer goes as a push.
inline constexpr double minimumReplyDeadline = 1;
inline constexpr double maximumReplyDeadline = 55;
inline constexpr double minimumTimeout = 1;
inline constexpr double maximumTimeout = 120;
inline constexpr double minimumCheckInterval = 15;
inline constexpr double maximumCheckInterval = 3600;

struct Checked
{
    std::optional<double> value; // the number, when the text keeps every rule
    QString rule;                // otherwise the rule, as the field shows it
};

// `text` for `field`, with `settings` holding the other fields' values (the two
// ports must differ).
Checked check(Field field, const QString &text, const Ostrel::GlobalSettings &settings,
              const QLocale &locale = QLocale());

// The field's value in `settings`, and the settings with it replaced.
double valueOf(Field field, const Ostrel::GlobalSettings &settings);
void assign(Field field, double value, Ostrel::GlobalSettings &settings);

// How the field shows a value: ports as plain integers (8787, never 8,787),
// seconds with as few decimals as they need.
QString format(Field field, double value, const QLocale &locale = QLocale());

// The model server's address: an http or https address with a host.
std::optional<QString> modelServerRule(const QString &text);

} // namespace OstrelApp::SystemNumbers
