#pragma once

// Folds a database's write-ahead log into its file beside the commits of the
// connection that writes it: a connection and a thread of its own run a
// passive checkpoint whenever one is asked for. Inside the commit that filled
// the log, a checkpoint (a sync of the log, the copy, a sync of the file) would
// hold up that connection's every caller; a passive one never waits for the
// writer, which goes on committing, and SQLite starts the log over at the
// first commit after a checkpoint that copied all of it. One that fails leaves
// the log as it was, to the next.
//
// Under a steady stream of commits no passive pass ever copies all of the log:
// the writer has always committed more while it ran, so the log would grow for
// as long as the stream lasts (every sync of it then also allocates and
// extends the file, and a start after a crash reads all of it back). Given
// `restartFrames`, a pass that finds the log that long is followed by a
// restarting one: it takes the writer's lock (waiting for the commit under
// way), copies the frames committed during the passive pass, and holds the
// lock until no reader needs the log, so that the next commit writes the log
// from its beginning again, over blocks the file already has.
//
// A pass copies every frame committed before it began, so a pass wanted by
// every commit past a full log would copy that commit's few pages alone, and
// sync the log and the file for them: a writer that commits often would then
// pay two syncs a commit, and the file a write of every page each time it
// changed. A pass is therefore wanted only once `passFrames` frames have been
// committed past what the last pass copied, as SQLite's own policy folds a log
// once in so many frames, and a page changed by many commits between two
// passes is copied once.

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace Ostrel {

class LogCheckpointer
{
public:
    // Its connection to the database file `path` (synchronous=NORMAL: the
    // checkpoint syncs the log before the copy and the file after it) and its
    // thread, named `threadName`; none when either cannot be had. A pass
    // follows once `passFrames` frames are in the log past the last pass's
    // copy. With `restartFrames` > 0, a log of at least that many frames is
    // started over (above); 0: passive passes only.
    static std::unique_ptr<LogCheckpointer> open(const QByteArray &path, const char *threadName, int passFrames,
                                                 int restartFrames = 0);
    // Ends the thread (after the pass under way) and closes the connection,
    // which is not the file's last: its close leaves the log to the writer's.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer &) = delete;
    LogCheckpointer &operator=(const LogCheckpointer &) = delete;

    // Any thread (inside a commit, too), told the log's length in frames (as
    // SQLite's log hook is): a pass follows once that many frames are past
    // what the last pass copied (all of them once the log has started over).
    void want(int frames);
    // Held by every pass: a checkpoint of the writer's own (a repair's) must
    // not run beside one, which SQLite would refuse as busy.
    std::mutex &passLock() { return m_pass; }

private:
    LogCheckpointer(sqlite3 *db, int passFrames, int restartFrames);
    void run(const char *threadName);

    sqlite3 *m_db;
    const int m_passFrames;
    const int m_restartFrames;
    // The log's frames the last pass left copied into the file (SQLite's
    // count, from the log's beginning), or that the pass asked for will have
    // copied at least; a log shorter than that has started over since.
    std::atomic<int> m_copied{0};
    std::mutex m_lock;
    std::condition_variable m_work;
    bool m_wanted = false;  // under m_lock
    bool m_stopping = false; // under m_lock
    std::mutex m_pass;
    std::thread m_thread;
};

} // namespace Ostrel
