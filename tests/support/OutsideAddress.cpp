#include "OutsideAddress.h"

#include <QNetworkInterface>

namespace TestSupport {

std::optional<QHostAddress> outsideAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return std::nullopt;
}

} // namespace TestSupport
