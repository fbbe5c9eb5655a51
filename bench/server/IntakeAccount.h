#pragma once

// The one account of the durable-intake benchmarks: its processor has no LINE
// client, so it stores and counts every event and sends nothing, far slower
// than the intake. Its files live in a throw-away folder; the processor runs on
// a worker thread of its own, as in the application.

#include "core/foundation/EventLog.h"
#include "core/processor/MessageProcessor.h"
#include "core/processor/WebhookJournal.h"
#include "core/server/WebhookTarget.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/settings/SettingsStore.h"
#include "core/store/KnowledgeStore.h"

#include "bench/support/ProcessStats.h"

#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace BenchSupport {

class IntakeAccount
{
public:
    // With `journalInMemory` the journal has no file (and so no wait for the disk).
    explicit IntakeAccount(bool journalInMemory = false);
    // Stops the processor and deletes it on its thread; stop the server first.
    ~IntakeAccount();
    IntakeAccount(const IntakeAccount &) = delete;
    IntakeAccount &operator=(const IntakeAccount &) = delete;

    Ostrel::EventLog &log() { return *m_log; }
    Ostrel::WebhookJournal &journal() { return *m_journal; }
    // The processor works the events off only once started.
    void startProcessor() { m_processor->start(); }
    // Waits (up to `patience`) until the journal, idle since its open, has
    // filled its bodies' files ahead, as an account's journal does after a
    // quiet second: so that it does not write its zeros during a peer's run.
    // False when they were not filled in time (the journal in memory has none).
    bool awaitBodiesFilled(std::chrono::milliseconds patience) const;

    // The server's durable intake into this account: through the processor's
    // enqueue, or straight into the journal with no processor working the
    // events off (nor syncing its database before the journal's marks). Every
    // request's event gets an identifier of its own, as LINE's do, so the
    // journal writes each one.
    Ostrel::WebhookTarget::Intake processorIntake();
    Ostrel::WebhookTarget::Intake journalIntake();
    Ostrel::WebhookTarget::AsyncIntake processorIntakeThen();
    Ostrel::WebhookTarget::AsyncIntake journalIntakeThen();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Ostrel::EventLog> m_log;
    std::shared_ptr<Ostrel::SettingsStore> m_settings;
    std::unique_ptr<Ostrel::GlobalSettingsStore> m_global;
    std::shared_ptr<Ostrel::KnowledgeStore> m_store;
    std::shared_ptr<Ostrel::WebhookJournal> m_journal;
    QThread m_worker;
    Ostrel::MessageProcessor *m_processor = nullptr;
};

// The figures of a backlog run: how many events were accepted and how fast, how
// many still wait in the journal, and the resident memory after them.
template<class Result>
void reportBacklog(benchmark::State &state, const Result &result, const Ostrel::WebhookJournal &journal)
{
    state.SetIterationTime(result.seconds);
    state.counters["accepted"] = double(result.ok);
    state.counters["req/s"] = result.perSecond();
    state.counters["waiting"] = double(journal.waiting());
    state.counters["rss_MiB"] = residentMiB();
}

} // namespace BenchSupport
