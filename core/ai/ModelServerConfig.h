#pragma once

// Where the language model lives and how the client treats it. The first three
// are fields of the global settings (`modelServerURL`, `chatModel`,
// `embeddingModel`); the application passes them in, so this layer does not
// depend on the settings record.

#include <QString>
#include <QStringList>

namespace Ostrel {

struct ModelServerConfig
{
    static constexpr const char16_t *defaultBaseUrl = u"http://127.0.0.1:8080/v1";

    // The OpenAI-compatible API root; requests go to "{baseUrl}/chat/completions".
    QString baseUrl = QString::fromUtf16(defaultBaseUrl);
    // Model names; empty means the server's default (the first model it lists).
    QString chatModel;
    QString embeddingModel;
    // Local servers do not report their languages; these are the ones the
    // multilingual models such servers run are taken to speak.
    QStringList languages = {QStringLiteral("zh-Hant"), QStringLiteral("zh-Hans"), QStringLiteral("en")};
    // Background availability probe: how often, and how long one check may take.
    int probeIntervalMs = 10000;
    int probeTimeoutMs = 3000;
    // A safety net for a server that stops answering; the engine's own time-out
    // is what normally ends a slow inference.
    int requestTimeoutMs = 300000;
};

} // namespace Ostrel
