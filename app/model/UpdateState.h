#pragma once

// The published state of the update feature: the outcome of the latest check
// and the download of the offered version.

#include "core/update/UpdateManifest.h"

#include <QString>

#include <optional>

namespace OstrelApp {

struct UpdateStatus
{
    enum class Kind {
        Idle,      // nothing to show: the start, and kept when an automatic check fails
        Checking,  // a check is in flight
        UpToDate,  // the last check found no newer version
        Available, // the last check found `manifest`
        Failed,    // a check the user started failed with `message`
    };

    Kind kind = Kind::Idle;
    std::optional<Ostrel::UpdateManifest> manifest{};
    QString message{};

    static UpdateStatus idle() { return {}; }
    static UpdateStatus checking() { return {Kind::Checking}; }
    static UpdateStatus upToDate() { return {Kind::UpToDate}; }
    static UpdateStatus available(Ostrel::UpdateManifest manifest) { return {Kind::Available, std::move(manifest)}; }
    static UpdateStatus failed(QString message) { return {Kind::Failed, std::nullopt, std::move(message)}; }

    friend bool operator==(const UpdateStatus &, const UpdateStatus &) = default;
};

struct UpdateDownload
{
    enum class Kind {
        None,        // nothing downloaded
        Downloading, // `fraction` of it done
        Ready,       // the verified package is at `path`
        Failed,      // the last download failed with `message`
    };

    Kind kind = Kind::None;
    double fraction = 0;
    QString path{};
    QString message{};

    static UpdateDownload none() { return {}; }
    static UpdateDownload downloading(double fraction) { return {Kind::Downloading, fraction}; }
    static UpdateDownload ready(QString path) { return {Kind::Ready, 0, std::move(path)}; }
    static UpdateDownload failed(QString message) { return {Kind::Failed, 0, QString(), std::move(message)}; }

    friend bool operator==(const UpdateDownload &, const UpdateDownload &) = default;
};

} // namespace OstrelApp
