#pragma once

// Lets a test of the whole program point its LINE client at a stand-in of the
// Messaging API on this computer: VORSK_LINE_API_URL and VORSK_LINE_DATA_URL,
// each an http(s) address whose host is a loopback address. Any other value is
// ignored (and said so on stderr), so the access tokens can never be sent to a
// host named in the environment.

#include "core/line/LineClient.h"

#include <QProcessEnvironment>

#include <optional>

namespace OstrelApp {

std::optional<Ostrel::LineEndpoints> lineEndpointOverride(const QProcessEnvironment &environment);

} // namespace OstrelApp
