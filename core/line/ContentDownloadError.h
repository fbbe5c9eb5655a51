#pragma once

// Why a customer's content was not stored: the request failed, the content was
// larger than the system keeps, or the file could not be written.

#include "core/line/LineAPIError.h"

#include <QString>

#include <optional>

namespace Ostrel {

struct ContentDownloadError
{
    enum class Reason { Request, TooLarge, Storage };

    Reason reason = Reason::Request;
    std::optional<LineAPIError> request{}; // the failed request (Reason::Request)
    QString message{};                     // user-facing, e.g. for an attachment's note

    QString errorDescription() const { return request ? request->errorDescription() : message; }

    friend bool operator==(const ContentDownloadError &, const ContentDownloadError &) = default;
};

} // namespace Ostrel
