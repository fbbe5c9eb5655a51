#pragma once

// The machine-wide settings, kept by the global settings store in the support
// folder's "settings.json": the service's ports and time limits, the tunnel tool,
// the local model server, keep-awake, the account the window shows, and the
// bookkeeping of installation, release notes and update notices. The record
// checks and clamps nothing.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel {

struct GlobalSettings
{
    // The local webhook server on 127.0.0.1; a change applies at the next start.
    int port = 8787;
    // The tunnel tool's local metrics endpoint, where its public host name is read.
    int metricsPort = 8788;
    // An answer goes out as a reply while its event is younger than this, else
    // as a push.
    double replyDeadlineSeconds = 25;
    double inferenceTimeoutSeconds = 15;
    double healthCheckIntervalSeconds = 60;
    // Empty: the tunnel supervisor looks for the tool itself.
    QString cloudflaredPath{};
    bool setupCompleted = false;
    double charactersPerToken = 1;
    bool keepAwake = true;
    std::optional<QDateTime> keepAwakeUntil{}; // absent: no end
    bool keepDisplayAwake = false;
    QString selectedAccountId{};
    std::optional<QDateTime> installedAt{};
    QString lastSeenVersion{};
    bool autoCheckUpdates = true;
    QString notifiedUpdateVersion{};
    // Where the update check fetches the version document; the release notes
    // lie next to it. Packages come only from the update service's own hosts,
    // whatever this says.
    QString updateManifestURL = QStringLiteral("https://www.quarmel.com/tools/vorsk/version.json");
    // The local OpenAI-compatible model server that answers in place of a model
    // built into the system.
    QString modelServerURL = QStringLiteral("http://127.0.0.1:8080/v1");
    // Empty: the server's default model.
    QString chatModel{};
    QString embeddingModel{};
    // The image-hosting service; empty: the image space is unavailable.
    QString imageHostingURL{};

    // Whether idle sleep is to be prevented now: keep-awake is on and has no end,
    // or its end is still ahead.
    bool keepAwakeActive(const QDateTime &now) const;

    // Every key is written except an absent "keepAwakeUntil" or "installedAt",
    // which may be missing or null; every other key is required.
    QJsonObject toJson() const;
    static std::optional<GlobalSettings> fromJson(const QJsonValue &value);

    friend bool operator==(const GlobalSettings &, const GlobalSettings &) = default;
};

} // namespace Ostrel
