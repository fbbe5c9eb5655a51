#pragma once

// Watches the thread that makes it (the GUI thread) for storage work while it
// lives: every unit on an account's database, every statement of an intake
// journal, every read or write of a settings file and every write of the
// account list's file or the autostart entry that runs on it. A test
// seeds its data first, then makes the watch and drives the views; the GUI
// thread is to have run nothing.

#include "core/util/ThreadWatch.h"

#include <QStringList>
#include <QThread>

namespace TestSupport {

class GuiThreadDatabaseWatch
{
public:
    GuiThreadDatabaseWatch() { Ostrel::ThreadWatch::watch(QThread::currentThread()); }
    ~GuiThreadDatabaseWatch() { Ostrel::ThreadWatch::watch(nullptr); }
    GuiThreadDatabaseWatch(const GuiThreadDatabaseWatch &) = delete;
    GuiThreadDatabaseWatch &operator=(const GuiThreadDatabaseWatch &) = delete;

    // What ran on the thread since the watch began (or was cleared), as
    // "kind: label" (the unit's first statement, the settings file's name).
    QStringList seen() const { return Ostrel::ThreadWatch::seen(); }
    // What ran, leaving out lines that contain any of `known` (work that is
    // known to run there and is being moved elsewhere).
    QStringList seenExcept(const QStringList &known) const
    {
        QStringList left;
        for (const QString &line : seen()) {
            bool isKnown = false;
            for (const QString &part : known)
                isKnown = isKnown || line.contains(part);
            if (!isKnown)
                left.append(line);
        }
        return left;
    }
    // Starts over: what ran before is forgotten.
    void clear() { Ostrel::ThreadWatch::watch(QThread::currentThread()); }
};

} // namespace TestSupport
