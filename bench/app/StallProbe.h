#pragma once

// What the GUI-thread stall benchmarks share: the application that times every
// event the GUI thread handles, and the shop's throw-away home.
//
// "Stall" is the longest single event the GUI thread handled (QApplication's
// notify, timed at its outermost level; the stores' and the pool's threads
// pass through notify too and are left out): `longestMs` on the wall clock,
// `longestCpuMs` the most CPU time of the GUI thread in one event, which a
// loaded machine does not inflate by waiting for a core. With
// VORSK_STALL_TRACE_MS=N every event of N ms or more is listed, with the
// first widgets it painted and how many in all, under a line where each case's
// events begin.

#include "core/foundation/LineAccount.h"

#include <QApplication>
#include <QStringList>

class QTemporaryDir;

namespace StallBench {

class StallProbe final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;

    // A case begins: the longest so far is forgotten.
    void resetLongest();
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }

private:
    int m_depth = 0;
    // With VORSK_STALL_TRACE_MS=N, every event of N ms or more is listed with
    // the widgets it painted.
    QStringList m_paints;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
    qint64 m_traceNs = qEnvironmentVariableIntValue("VORSK_STALL_TRACE_MS") * 1000000LL;
};

// The running probe (main makes it the application).
StallProbe *probe();

// `home` made the process's home (HOME and the XDG folders) with `account` as
// its only account, and settings that reach nothing outside the machine: no
// update check, no keep-awake, no tunnel tool, a model server where nothing
// listens.
void prepareHome(const QTemporaryDir &home, const Ostrel::LineAccount &account);

} // namespace StallBench
