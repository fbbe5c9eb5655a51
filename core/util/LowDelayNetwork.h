#pragma once

// The network manager of every client that holds a request-response exchange
// (the LINE client, the model server client, the forwarder, the health probes).
//
// Qt's HTTP code leaves Nagle's algorithm on for its connections and offers no
// setting to turn it off. Over HTTP/2 it writes a request's HEADERS and DATA
// frames in two goes, so the body waits in the kernel for the acknowledgement of
// the headers, which the peer delays by some 40 ms. This manager switches
// Nagle's algorithm off (TCP_NODELAY) on its connections: for TLS before the
// first request is written (Qt waits for the `encrypted` handler before it
// sends), otherwise from the first exchange on a new connection.
//
// The connections belong to Qt's HTTP thread and are not reachable through any
// Qt interface, so the option is set on the process's connected TCP sockets to
// the request's port that lack it; for any other socket it changes nothing but
// its timing.

#include <QNetworkAccessManager>

namespace Ostrel {

class LowDelayNetwork : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // Sets TCP_NODELAY on every connected TCP socket of this process whose peer
    // port is `port` and that does not have it yet; the number of sockets set.
    static int disableNagleTowards(quint16 port);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

} // namespace Ostrel
