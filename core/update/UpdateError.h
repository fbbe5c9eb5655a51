#pragma once

// The failure of an update check or download: one user-facing sentence.

#include <QString>

namespace Ostrel {

struct UpdateError
{
    QString message;

    QString errorDescription() const { return message; }

    friend bool operator==(const UpdateError &, const UpdateError &) = default;
};

} // namespace Ostrel
