#pragma once

#include <QDateTime>
#include <QString>

namespace Ostrel {

// The outcome of one public health probe.
struct HealthResult
{
    QDateTime date; // when the probe finished
    bool ok = false;
    QString detail; // "HTTP " and the status, or the failure's description when no answer came

    friend bool operator==(const HealthResult &, const HealthResult &) = default;
};

} // namespace Ostrel
