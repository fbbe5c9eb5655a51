#include "app/model/EngineHost.h"

#include "core/ai/AIEngine.h"
#include "core/ai/ModelServerClient.h"

#include <QMetaObject>

namespace OstrelApp {

using namespace Ostrel;

EngineHost::EngineHost(ModelServerConfig config, double inferenceTimeout, EventLog &log)
    : m_thread(std::make_unique<QThread>()), m_anchor(std::make_unique<QObject>())
{
    m_thread->setObjectName(QStringLiteral("model-engine"));
    m_anchor->moveToThread(m_thread.get());
    m_thread->start();
    // Built there, so the client's first probe, its timer and its network
    // manager belong to that thread from the start.
    QMetaObject::invokeMethod(
        m_anchor.get(),
        [this, &config, inferenceTimeout, &log] {
            m_client = new ModelServerClient(std::move(config));
            m_engine = new AIEngine(*m_client, inferenceTimeout, log);
        },
        Qt::BlockingQueuedConnection);
}

EngineHost::~EngineHost()
{
    QMetaObject::invokeMethod(
        m_anchor.get(),
        [this] {
            // The engine's frames inside a model call resume here, on the
            // failure, and unwind through the engine and its gate: they must
            // still exist.
            m_client->end();
            delete m_engine;
            delete m_client;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // The thread has ended: the anchor can go from here.
    m_anchor.reset();
}

void EngineHost::endModelCalls()
{
    ModelServerClient *client = m_client;
    QMetaObject::invokeMethod(m_anchor.get(), [client] { client->end(); }, Qt::BlockingQueuedConnection);
}

void EngineHost::setInferenceTimeout(double seconds)
{
    AIEngine *engine = m_engine;
    QMetaObject::invokeMethod(m_anchor.get(), [engine, seconds] { engine->setTimeout(seconds); });
}

void EngineHost::setModelServerConfig(ModelServerConfig config)
{
    ModelServerClient *client = m_client;
    QMetaObject::invokeMethod(m_anchor.get(), [client, config = std::move(config)] { client->setConfig(config); });
}

} // namespace OstrelApp
