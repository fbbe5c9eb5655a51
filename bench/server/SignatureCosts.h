#pragma once

// The cost of checking a webhook's signature on one thread, apart from any
// server: the server's own check, and the bare HMAC-SHA256 through OpenSSL (the
// floor below which no intake can go). Both report the bytes processed; callers
// add counters of their own after them.

#include "core/line/LineSignature.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <optional>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace BenchSupport {

inline void signatureCheckCost(benchmark::State &state, const QByteArray &body, const QString &secret)
{
    const std::optional<QString> signature = Ostrel::LineSignature::compute(body, secret);
    for (auto _ : state)
        benchmark::DoNotOptimize(Ostrel::LineSignature::verify(body, secret, signature));
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}

inline void opensslHmacCost(benchmark::State &state, const QByteArray &body, const QString &secret)
{
    const QByteArray key = secret.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(body.constData()),
             size_t(body.size()), mac, &length);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}

} // namespace BenchSupport
