#pragma once

// The language-model engine and its model client on a thread of their own, so a
// busy window never delays a model answer and a model answer never freezes the
// window. One per process, shared by every account's processor: the processors
// hop to this thread for their model calls. Held by shared pointer, so it lives
// as long as whoever still needs it.

#include "core/ai/ModelServerConfig.h"

#include <QThread>

#include <memory>

namespace Ostrel {
class AIEngine;
class EventLog;
class ModelServerClient;
} // namespace Ostrel

namespace OstrelApp {

class EngineHost final
{
    Q_DISABLE_COPY_MOVE(EngineHost)

public:
    // Builds the client and the engine on the new thread; returns once both exist.
    EngineHost(Ostrel::ModelServerConfig config, double inferenceTimeout, Ostrel::EventLog &log);
    // Ends the client, then deletes the engine and the client on their thread,
    // then ends it. The engine's calls under way fail while the engine is still
    // there to unwind them; callers on threads still running hear of it there.
    ~EngineHost();

    // Any thread but the engine's; returns once done. Every model call under way
    // fails at once, and so does every later one, without reaching the server
    // (at quit: nothing waits for the model any more).
    void endModelCalls();

    // Confined to the engine's thread, except for what they say may be read
    // from anywhere (the cached availability).
    Ostrel::AIEngine &engine() const { return *m_engine; }
    Ostrel::ModelServerClient &client() const { return *m_client; }

    // Any thread: handed to the engine's thread without waiting.
    void setInferenceTimeout(double seconds);
    void setModelServerConfig(Ostrel::ModelServerConfig config);

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_anchor; // lives on the engine's thread; work is posted to it
    Ostrel::ModelServerClient *m_client = nullptr;
    Ostrel::AIEngine *m_engine = nullptr;
};

} // namespace OstrelApp
