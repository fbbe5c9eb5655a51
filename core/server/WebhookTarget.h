#pragma once

// What the webhook server needs of one account, built afresh by the resolver for
// each request.

#include "core/line/LineWebhookBody.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace Ostrel {

struct WebhookTarget
{
    // Takes over the decoded events (the application wires it to the account
    // processor's enqueue). Must be safe to call from any thread; it is called
    // on the server's hand-over thread, one body after another per account.
    using Handler = std::function<QCoro::Task<void>(LineWebhookBody body)>;
    // The account's forwarding hook: the raw body and the signature exactly as
    // received. Called on the request path, so it must return at once.
    using ForwardHook = std::function<void(const QByteArray &body, const std::optional<QString> &signature)>;

    // Takes the decoded events over durably before the server answers: called
    // on the request's worker thread, it returns once they are safe (on disk).
    // False: they were not taken, and the server tells LINE so (503), so that
    // LINE may deliver them again. When set, `handle` is not used.
    using Intake = std::function<bool(const LineWebhookBody &body)>;

    // The channel secret (absent or empty when the account has none). Read once
    // the body has arrived, on a worker thread, never on the server's network
    // thread: a read that misses the keychain cache waits for the keyring.
    using SecretReader = std::function<std::optional<QString>()>;

    // The channel secret when it can be had without waiting (from a cache), on
    // any thread, the server's network thread included. The outer nothing:
    // not known without waiting, so the server reads `secret` on a worker. The
    // inner one: known to be absent.
    using SecretPeek = std::function<std::optional<std::optional<QString>>()>;

    // Takes the decoded events over durably without holding up its caller:
    // `done(true)` once they are safe (on disk), `done(false)` when they were
    // not taken (the server answers 503 then). `done` is called exactly once,
    // on any thread, possibly before the call returns; it must only hand the
    // outcome over and return. When set, `intake` and `handle` are not used.
    using IntakeDone = std::function<void(bool taken)>;
    using AsyncIntake = std::function<void(const LineWebhookBody &body, IntakeDone done)>;

    SecretReader secret{};
    Handler handle{};
    ForwardHook forward{}; // empty when the account forwards nowhere
    Intake intake{};
    SecretPeek cachedSecret{}; // empty: every read goes through `secret`
    AsyncIntake intakeThen{};
    // A channel secret typed anew while `secret` is in force, waiting for
    // LINE's word (empty: none): a request that `secret` does not
    // verify is tried with it, and `pendingVerified` is told of every request
    // it verified, on the request's thread (it must return at once). So a
    // secret that LINE reissued takes effect with LINE's first request signed
    // with it, and a mistyped one never stops the working one.
    SecretReader pendingSecret{};
    std::function<void()> pendingVerified{};
};

// From the account identifier of the path (nothing for the default route) to the
// account's target, or nothing for an unknown account. Safe to call from any thread.
using WebhookResolver = std::function<std::optional<WebhookTarget>(const std::optional<QString> &account)>;

// A reader that gives the same secret every time.
inline WebhookTarget::SecretReader fixedSecret(std::optional<QString> secret)
{
    return [secret = std::move(secret)] { return secret; };
}

// The second way to build a server: a channel secret per account identifier,
// asked for on a worker thread.
using WebhookSecretProvider = std::function<std::optional<QString>(const std::optional<QString> &account)>;

} // namespace Ostrel
