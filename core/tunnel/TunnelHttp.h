#pragma once

// The small HTTP needs of the tunnel supervisor: one GET with a whole-request
// time-out, through one network access manager per thread that lives as long as
// the thread (a manager destroyed while a request is awaited would crash the
// awaiting coroutine, and the supervisor's DNS waits may outlive the supervisor).

#include <QByteArray>
#include <QNetworkRequest>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace Ostrel::TunnelHttp {

struct Answer
{
    int status = 0;
    QByteArray body;
};

QNetworkAccessManager &sharedNetwork();

// Absent when the request fails, times out or the answer is not HTTP. Redirects are
// not followed: they come back as their own status.
QCoro::Task<std::optional<Answer>> get(QNetworkRequest request, std::chrono::milliseconds timeout);

} // namespace Ostrel::TunnelHttp
