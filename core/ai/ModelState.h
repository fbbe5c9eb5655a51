#pragma once

// What the language-model layer knows about its server. Probed in the background;
// `Unknown` only until the first probe has answered.

#include <QMetaType>

namespace Ostrel {

enum class ModelState {
    Unknown,
    Available,
    NotConfigured, // no server address, or one that is no http(s) address
    NotReachable,  // nothing answers at the address
    ModelNotReady, // the server is loading its model, or lacks the configured one
    Unavailable,   // the server answers, but not in a way we can use
};

} // namespace Ostrel

Q_DECLARE_METATYPE(Ostrel::ModelState)
