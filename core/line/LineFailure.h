#pragma once

// The failure of an operation that decodes its answer into a record: either the
// request failed (LineAPIError) or the accepted answer could not be read
// (LineDecodingError). The two stay apart so callers never mistake an unreadable
// answer for a refusal of the platform.

#include "core/line/LineAPIError.h"

#include <variant>

namespace Ostrel {

struct LineDecodingError
{
    QString what{}; // which answer could not be read, for logs

    QString errorDescription() const;

    friend bool operator==(const LineDecodingError &, const LineDecodingError &) = default;
};

class LineFailure
{
public:
    LineFailure(LineAPIError error) : m_failure(std::move(error)) {}
    LineFailure(LineDecodingError error) : m_failure(std::move(error)) {}

    const LineAPIError *apiError() const { return std::get_if<LineAPIError>(&m_failure); }
    const LineDecodingError *decodingError() const { return std::get_if<LineDecodingError>(&m_failure); }
    QString errorDescription() const;

    friend bool operator==(const LineFailure &, const LineFailure &) = default;

private:
    std::variant<LineAPIError, LineDecodingError> m_failure;
};

} // namespace Ostrel
