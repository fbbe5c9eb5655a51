#include "app/model/ProcessorHost.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace OstrelApp {

using namespace Ostrel;

namespace {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

constexpr std::chrono::milliseconds pollInterval{20};

} // namespace

ProcessorHost::ProcessorHost(MessageProcessor::Dependencies deps, LineClient::TokenProvider tokenProvider,
                             LineEndpoints endpoints)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("processor ") + deps.accountName);
    auto *line = new LineClient(std::move(tokenProvider), std::move(endpoints), deps.log);
    deps.line = line;
    auto *processor = new MessageProcessor(std::move(deps));
    line->moveToThread(m_thread.get());
    processor->moveToThread(m_thread.get());
    m_line = line;
    m_processor = processor;
    m_inlet->processor = processor;
    m_thread->start();
}

WebhookRoutes::Handler ProcessorHost::handler() const
{
    return [inlet = m_inlet](LineWebhookBody body, std::shared_ptr<const ForwardReceipt> forward) -> QCoro::Task<void> {
        QMutexLocker locker(&inlet->lock);
        if (inlet->processor)
            inlet->processor->enqueue(body, std::move(forward));
        co_return;
    };
}

void ProcessorHost::closeInlet()
{
    QMutexLocker locker(&m_inlet->lock);
    m_inlet->processor = nullptr;
}

ProcessorHost::~ProcessorHost()
{
    if (!m_thread)
        return;
    if (m_processor) {
        m_processor->stop();
        // The consumer ends after the event in hand; give it the time a reply takes.
        for (int waited = 0; m_processor->isProcessing() && waited < 30000; waited += 20)
            QThread::msleep(20);
    }
    finish();
}

void ProcessorHost::finish()
{
    closeInlet();
    // Both objects belong to the worker: they are deleted there as the thread ends.
    if (m_processor)
        m_processor->deleteLater();
    if (m_line)
        m_line->deleteLater();
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

QCoro::Task<bool> ProcessorHost::retire(std::unique_ptr<ProcessorHost> host, std::chrono::milliseconds patience)
{
    if (!host)
        co_return true;
    if (host->m_processor)
        host->m_processor->stop();
    std::chrono::milliseconds waited{0};
    while (host->m_processor && host->m_processor->isProcessing() && waited < patience) {
        co_await sleepFor(pollInterval);
        waited += pollInterval;
    }
    if (host->m_processor && host->m_processor->isProcessing()) {
        // Still inside one event (a slow model answer): finish in the background.
        [](std::unique_ptr<ProcessorHost> late) -> QCoro::Task<> {
            while (late->m_processor && late->m_processor->isProcessing())
                co_await sleepFor(pollInterval * 10);
            late->finish();
        }(std::move(host));
        co_return false;
    }
    host->finish();
    co_return true;
}

} // namespace OstrelApp
