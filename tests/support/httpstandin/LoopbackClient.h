#pragma once

// A blocking raw HTTP/1.1 client over one TCP connection to 127.0.0.1, for
// tests of servers that run on another thread. It writes exactly the bytes it
// is given, so tests can send malformed, split, slow or pipelined requests.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace TestSupport {

class LoopbackClient
{
public:
    LoopbackClient() = default;
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;
    LoopbackClient(LoopbackClient &&other) noexcept;

    bool connect(quint16 port);
    bool isConnected() const { return m_fd >= 0; }
    // False when the peer has reset or closed the connection.
    bool send(const QByteArray &bytes);

    struct Response
    {
        int status = 0;
        QByteArray reason;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        std::optional<QByteArray> header(QByteArrayView name) const;
    };

    // Reads one answer (its body by Content-Length). Nothing when the connection
    // ends first or nothing complete arrives in time.
    std::optional<Response> read(int timeoutMs = 5000);
    // True when the peer closes the connection (end of stream or reset) within
    // the time; bytes that arrive before are dropped.
    bool waitClosed(int timeoutMs = 5000);
    void close();

    // One request with Content-Length and the given extra header lines.
    static QByteArray request(QByteArrayView method, QByteArrayView target, QByteArrayView body,
                              const QList<std::pair<QByteArray, QByteArray>> &headers = {});

private:
    // Waits for bytes; false on end of stream, reset or time-out.
    bool fill(int timeoutMs);

    int m_fd = -1;
    QByteArray m_buffer;
};

} // namespace TestSupport
