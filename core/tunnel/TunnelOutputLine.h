#pragma once

// What one output line of the tunnel tool means to the supervisor: the text that
// goes to the event log (time stamp and level removed), the conditions it reports
// (metrics endpoint up, rate limit, port conflict), the level it is logged at, and
// the public address it names. Pure: no state, no I/O.

#include "core/foundation/LogEntry.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <optional>

namespace Ostrel {

struct TunnelOutputLine
{
    // The domain of the vendor's quick tunnels; public addresses are its sub-domains.
    static inline const QString quickTunnelDomain = QStringLiteral("trycloudflare.com");

    QString displayText;
    bool metricsReady = false;
    bool rateLimited = false;
    bool portConflict = false;
    // Absent when the line is not logged.
    std::optional<LogLevel> logLevel;
    // The first public address in the line that parses as a URL.
    std::optional<QUrl> publicURL;

    static TunnelOutputLine read(const QString &line);

    // "https://[a-z0-9-]+\.<domain>", case-sensitive, compiled once per process.
    static const QRegularExpression &urlPattern();
};

} // namespace Ostrel
