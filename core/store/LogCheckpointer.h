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
// Under steady commits the log never starts over that way: the writer begins
// its next transaction while the pass is still copying, and SQLite starts the
// log over only in a transaction that began after every frame was copied. The
// passes ran back to back (two syncs each, beside the writer's own on the same
// disk, a pass per commit) while the log grew until the writer's own
// checkpoint of a full log. So a writer that can afford two syncs of its own
// once a log's worth (the webhook journal's, whose callers wait for its syncs
// anyway) folds in itself what was committed since the last pass (catchUp),
// right after its next commit, where no transaction of its own is open: the
// transaction after it starts the log over, and no pass runs until then. A
// writer whose thread must not wait for the disk (the account database's,
// on the message processor's) leaves it all to the passes.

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
    // thread, named `threadName`; none when either cannot be had.
    // `writerCatchesUp`: the writer's log hook calls catchUp and logShort as
    // described below; without it the passes run whenever one is asked for.
    static std::unique_ptr<LogCheckpointer> open(const QByteArray &path, const char *threadName,
                                                 bool writerCatchesUp = false);
    // Ends the thread (after the pass under way) and closes the connection,
    // which is not the file's last: its close leaves the log to the writer's.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer &) = delete;
    LogCheckpointer &operator=(const LogCheckpointer &) = delete;

    // Any thread (inside a commit, too): a pass follows, unless the writer's
    // catch-up is due (the pass then waits for it).
    void want();
    // Inside a commit of the writer's connection `writer` (database `name`)
    // that left `frames` in the log, past a checkpoint's worth: when a pass
    // has ended since the last call, having copied all but at most
    // `catchUpFrames` of them, folds the rest in with a passive checkpoint of
    // the writer's own and says true. False otherwise (want() then asks for a
    // pass as before).
    bool catchUp(sqlite3 *writer, const char *name, int frames);
    static constexpr int catchUpFrames = 256;
    // Inside a commit that left less than a checkpoint's worth in the log (it
    // started over): a pass's count is of the log before, and no catch-up due.
    void logShort();
    // Held by every pass: a checkpoint of the writer's own (a repair's) must
    // not run beside one, which SQLite would refuse as busy.
    std::mutex &passLock() { return m_pass; }

private:
    LogCheckpointer(sqlite3 *db, bool writerCatchesUp);
    void run(const char *threadName);

    sqlite3 *m_db;
    const bool m_writerCatchesUp;
    std::mutex m_lock;
    std::condition_variable m_work;
    bool m_wanted = false;  // under m_lock
    // Written under m_lock: the frames the last pass copied, all of the log
    // as it saw it, until the writer's next commit has looked at them; -1
    // else. Read without the lock by logShort, at every short commit.
    std::atomic<int> m_passCopied{-1};
    bool m_catchUpDue = false; // under m_lock: the writer folds the rest in
    bool m_stopping = false; // under m_lock
    std::mutex m_pass;
    std::thread m_thread;
};

} // namespace Ostrel
