#pragma once

// The runtimes read their database off the GUI thread and publish what they
// read a moment later: a test that looks at a runtime's published state after
// asking it to reload (or after making one) waits for that first.

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"

#include "Coro.h"

#include <QCoreApplication>

namespace TestSupport {

// Every reading asked of the runtime has been published, and announced.
inline bool settled(const OstrelApp::AccountRuntime &rt, int timeoutMs = 15000)
{
    const bool done = waitUntil([&] { return rt.readsInFlight() == 0; }, timeoutMs);
    QCoreApplication::processEvents();
    return done;
}

// The same for every runtime of the model, once the pages' writes are in.
inline bool settled(const OstrelApp::AppModel &m, int timeoutMs = 15000)
{
    const bool done = waitUntil([&] {
        // The pages' writes first: each ends once its reading is published.
        if (m.writesInFlight() > 0)
            return false;
        for (const OstrelApp::AccountRuntime *rt : m.runtimes()) {
            if (rt->readsInFlight() > 0)
                return false;
        }
        return true;
    }, timeoutMs);
    QCoreApplication::processEvents();
    return done;
}

} // namespace TestSupport
