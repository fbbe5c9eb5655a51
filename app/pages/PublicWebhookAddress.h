#pragma once

// The address LINE calls for an account: the tunnel's public address with the
// account's webhook path appended after one "/". None while the tunnel has no
// public address.

#include "core/foundation/LineAccount.h"
#include "core/tunnel/TunnelState.h"

#include <QString>

#include <optional>

namespace OstrelApp {

std::optional<QString> publicWebhookAddress(const Ostrel::TunnelState &tunnel, const Ostrel::LineAccount &account);

} // namespace OstrelApp
