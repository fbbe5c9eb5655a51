/*
 * Reads one line of tool output into a fresh result and keeps nothing between calls. The prefix is
 * cut from the display text only, while conditions, level and address are looked for in the
 * original line, so one line can report several at once.
 */
#include "core/tunnel/TunnelOutputLine.h"

namespace Ostrel {

namespace {

const QRegularExpression &prefixPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\S+\s+(INF|ERR|WRN|DBG)\s+)"));
    return pattern;
}

bool has(const QString &line, const char16_t *needle)
{
    return line.contains(QStringView(needle));
}

} // namespace

const QRegularExpression &TunnelOutputLine::urlPattern()
{
    static const QRegularExpression pattern(QStringLiteral("https://[a-z0-9-]+\\.")
                                            + QRegularExpression::escape(quickTunnelDomain));
    return pattern;
}

TunnelOutputLine TunnelOutputLine::read(const QString &line)
{
    TunnelOutputLine result;
    result.displayText = line;
    const QRegularExpressionMatch prefix = prefixPattern().match(line);
    if (prefix.hasMatch())
        result.displayText.remove(prefix.capturedStart(), prefix.capturedLength());

    // The conditions are read from the whole line, each on its own.
    result.metricsReady = has(line, u"Starting metrics server");
    result.rateLimited = has(line, u"status 429") || has(line, u"Too Many Requests");
    result.portConflict = has(line, u"address already in use") || has(line, u"bind: address");

    // Connection messages are tested first, so one that also contains " ERR " or "failed" is still
    // logged at Info. A line in neither group gets no level.
    if (has(line, u"Registered tunnel connection") || has(line, u"Unregistered tunnel connection")
        || has(line, u"Retrying connection"))
        result.logLevel = LogLevel::Info;
    else if (has(line, u" ERR ") || has(line, u" WRN ") || has(line, u"failed"))
        result.logLevel = LogLevel::Warning;

    const QRegularExpressionMatch url = urlPattern().match(line);
    if (url.hasMatch()) {
        // The match ends with the domain, so a path after it in the line is not part of the
        // address.
        QUrl parsed(url.captured(), QUrl::StrictMode);
        if (parsed.isValid())
            result.publicURL = std::move(parsed);
    }
    return result;
}

} // namespace Ostrel
