#pragma once

// Whether the computer has a usable network path, from Qt's network
// information backend. "Unknown" (no backend, or one that cannot tell) counts
// as usable, so a missing backend never makes the application think it is
// offline; only "disconnected" is a loss.

#include <QObject>

namespace OstrelApp {

class NetworkWatch final : public QObject
{
    Q_OBJECT

public:
    explicit NetworkWatch(QObject *parent = nullptr);

    // Loads the default backend and reports every change of reachability from
    // then on; the first report comes with the backend's first reading.
    void start();

Q_SIGNALS:
    void pathChanged(bool usable);
};

} // namespace OstrelApp
