#pragma once

// The failures of the language-model layer, in the kinds the engine's error
// tables know. The layer decides the kind (a refused connection, an HTTP status,
// an answer that does not decode); the engine alone turns a kind into the AIError
// that pages and logs show.

#include <QString>

namespace Ostrel {

struct ModelError
{
    enum class Kind {
        ContextSizeExceeded, // the prompt does not fit the model's context
        AssetsUnavailable,   // no server, connection refused or dropped, model missing, HTTP 503
        GuardrailViolation,  // the server's content filter stopped the answer
        UnsupportedGuide,    // the server does not take the requested output schema
        DecodingFailure,     // the answer is no JSON, or breaks the schema
        RateLimited,         // HTTP 429
        Refusal,             // the answer carries a refusal
        Timeout,             // the network gave up waiting
        Cancelled,           // the caller cancelled the request
        Other,               // anything else; `description` says what
    };

    Kind kind = Kind::Other;
    // What happened, in Traditional Chinese, for the log and for the Other kind.
    QString description;

    friend bool operator==(const ModelError &, const ModelError &) = default;
};

} // namespace Ostrel
