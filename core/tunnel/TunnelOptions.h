#pragma once

// The waits, back-off and outside addresses of the tunnel supervisor. The defaults
// are the product's; tests shorten every wait so whole schedules run in seconds.

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace Ostrel {

class ProcessTable;

struct TunnelTimings
{
    using ms = std::chrono::milliseconds;

    // stop(): SIGTERM, then up to `stopChecks` looks `stopCheckInterval` apart, then SIGKILL.
    int stopChecks = 30;
    ms stopCheckInterval{100};
    // After a launch: how long to wait for a public address, and how often to look.
    ms hostnameWait{60'000};
    ms hostnameLookInterval{1'000};
    ms metricsTimeout{2'000};
    // After an address is found: how long to wait for it to resolve, how often to ask.
    ms dnsWait{120'000};
    ms dnsQueryInterval{3'000};
    ms dnsQueryTimeout{5'000};
    // Pause after signalling leftover tool processes before a launch.
    ms stalePause{500};
    // The relaunch delays after an exit are the policy's (2^k s up to 60 s, 3 s after a
    // port conflict, 300 × 2^n s up to 1800 s after a rate limit) and the state texts
    // name them; the actual wait is that delay times this factor.
    double backoffScale = 1.0;
};

struct TunnelOptions
{
    TunnelTimings timings;
    // The tunnel vendor's DNS-over-HTTPS JSON endpoint (path "/dns-query").
    QUrl dnsEndpoint = QUrl(QStringLiteral("https://cloudflare-dns.com/dns-query"));
    // The longest output line kept, in bytes; the rest of a longer line is dropped.
    qsizetype maxLineBytes = 8 * 1024;
    // Where leftover tool processes are looked up; null means the system's /proc.
    std::shared_ptr<const ProcessTable> processes;
};

} // namespace Ostrel
