// A stand-in for the `cloudflared` tool in quick-tunnel mode, for the tunnel
// supervisor's tests. It takes the supervisor's command line, prints what the
// supervisor relies on, serves "/quicktunnel" on the metrics port, and plays one
// scenario per launch.
//
// Steering: CLOUDFLARED_STANDIN_DIR names a folder. Each launch takes the next
// number N (from "counter", under a lock), plays line N of "plan" (the last line
// once the plan runs out; "url" without a plan) and records "launch-N.pid",
// "launch-N.args" (one argument a line), "launch-N.env" (one variable a line) and
// appends "TERM" to "launch-N.signals" for every SIGTERM received.
//
// A plan line is a scenario followed by key=value items:
//   url          address at once (output and metrics)        host=
//   metrics      address only through the metrics endpoint   host=
//   silent       no output, no metrics endpoint
//   late         metrics at once, address after delay=MS     host=
//   ratelimit    reports status 429 and exits 1
//   portinuse    reports an address in use and exits 1
//   crash        exits with code=N after delay=MS
//   ignoreterm   as url, but SIGTERM is ignored              host=
//   change       as url; SIGUSR2 prints a second address       host= host2=
//   noisy        malformed and long output, then as url      host=
//   count        prints n=N numbered lines, then nothing more
//   slowmetrics  metrics endpoint answers after delay=MS     host=
//   emptyhost    metrics endpoint answers an empty host name
// Scenarios with a metrics endpoint really bind it and report an address in use
// (exit 1) when they cannot. In every scenario SIGUSR1 makes the stand-in exit with
// code= (default 1), and repeat=N prints the address banner N times.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace {

// Handlers only set these flags and run() acts on them, as little else may be done inside a
// handler. This type is the one the language lets a handler write and the main flow read.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_exitRequested = 0;
volatile sig_atomic_t g_secondAddress = 0;
// This and the descriptors below are set in main() before the handlers are installed and stay
// unchanged afterwards, so a handler finds them complete.
bool g_ignoreTerm = false;
int g_signalsFd = -1;
// A pipe from the handlers to poll(). A signal that lands after the loop has tested its flags but
// before poll() sleeps would otherwise go unnoticed until the wait ends; the byte in the pipe
// makes poll() return at once.
int g_wakeFd[2] = {-1, -1};

// Records the signal first, even when it is then ignored, so a test can count the attempts.
// write() may be called from a handler, unlike stdio. errno is put back because the interrupted
// code may be about to read it.
void onTerm(int)
{
    const int saved = errno;
    if (g_signalsFd >= 0) {
        ssize_t ignored = ::write(g_signalsFd, "TERM\n", 5);
        (void)ignored;
    }
    if (!g_ignoreTerm) {
        g_stop = 1;
        char byte = 1;
        ssize_t ignored = ::write(g_wakeFd[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// A second address is requested by flag alone; in scenarios other than "change" the flag stays set
// and has no effect.
void onUser(int signal)
{
    const int saved = errno;
    if (signal == SIGUSR1)
        g_exitRequested = 1;
    else
        g_secondAddress = 1;
    char byte = 1;
    ssize_t ignored = ::write(g_wakeFd[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// A monotonic clock, so a change of the system time cannot move the deadlines computed from it.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// write() may take only part of the bytes or be interrupted by a signal, so it is repeated from
// where it stopped. On other errors the rest is dropped silently, which includes a client socket
// that has gone away or whose buffer is full.
void writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

std::string stamp()
{
    // A stamp such as 2025-06-01T08:05:00Z takes 20 characters and a terminator, well within the
    // buffer.
    char buffer[32];
    const time_t t = ::time(nullptr);
    struct tm parts;
    ::gmtime_r(&t, &parts);
    ::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

// The tool logs to standard error; the supervisor reads both streams as one.
void say(const std::string &level, const std::string &message)
{
    writeAll(2, stamp() + " " + level + " " + message + "\n");
}

// A file that cannot be opened reads as empty, which planFor() treats like a plan without lines.
std::string readFile(const std::string &path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

void writeFile(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    writeAll(fd, text);
    ::close(fd);
}

// Reading, adding one and writing back happen under an exclusive lock, so launches that overlap
// get different numbers. The file holds the last number given out: a new, empty file gives 1, and
// "4" gives 5. If the file cannot be opened the number is 1.
int claimLaunchNumber(const std::string &dir)
{
    const int fd = ::open((dir + "/counter").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return 1;
    ::flock(fd, LOCK_EX);
    // Zero-filled and read one byte short, so atoi() finds a terminator.
    char buffer[32] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    const int number = (n > 0 ? std::atoi(buffer) : 0) + 1;
    // Reading moved the offset past the old digits and truncating does not move it back. Without
    // the seek, replacing "9" by "10" would leave a zero byte in front, and the next launch would
    // read 0.
    const std::string text = std::to_string(number);
    ::lseek(fd, 0, SEEK_SET);
    if (::ftruncate(fd, 0) == 0)
        writeAll(fd, text);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return number;
}

struct Plan
{
    std::string scenario = "url";
    std::map<std::string, std::string> items;

    // The fallback is for a missing key only; "host=" gives an empty text.
    std::string text(const std::string &key, const std::string &fallback) const
    {
        const auto it = items.find(key);
        return it == items.end() ? fallback : it->second;
    }
    // A value that is not a number counts as 0 and not as the fallback, so "delay=x" means no
    // delay.
    long long number(const std::string &key, long long fallback) const
    {
        const auto it = items.find(key);
        return it == items.end() ? fallback : std::atoll(it->second.c_str());
    }
};

// Splits at blanks, so a value cannot contain any. "late delay=200 host=a" gives the scenario
// "late" with delay 200 and host a. Later words without '=' are skipped, the first '=' separates
// key from value, and a repeated key keeps its last value.
Plan parsePlanLine(const std::string &line)
{
    Plan plan;
    std::vector<std::string> words;
    std::string word;
    // The added blank closes the last word, which would otherwise never be stored.
    for (const char c : line + " ") {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.empty())
        return plan;
    plan.scenario = words[0];
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq != std::string::npos)
            plan.items[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return plan;
}

// Blank lines are not counted. Launch 5 with a plan of two lines takes min(5, 2) - 1 = 1, the
// second line. The number must be at least 1, which is where claimLaunchNumber() starts.
Plan planFor(const std::string &dir, int number)
{
    std::vector<std::string> lines;
    std::string text = readFile(dir + "/plan");
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(from, end - from);
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(line);
        from = end + 1;
    }
    if (lines.empty())
        return {};
    return parsePlanLine(lines[size_t(std::min<int>(number, int(lines.size())) - 1)]);
}

// An action to run once nowMs() reaches `due`; the loop in run() looks for it.
struct Timed
{
    long long due;
    std::function<void()> action;
};

struct Client
{
    int fd;
    std::string request;
    long long answerAt = -1; // when the whole request has arrived
};

// Plays one scenario in a single thread. run() prints the scenario's opening, then loops over
// flags, timed actions and clients until a signal or an exit code ends it.
class StandIn
{
public:
    StandIn(Plan plan, int metricsPort, std::string defaultHost)
        : m_plan(std::move(plan)), m_metricsPort(metricsPort), m_defaultHost(std::move(defaultHost))
    {
    }

    int run();

private:
    // With "host=demo" this is demo.trycloudflare.com; without the item, launch 2 gets
    // standin-2.trycloudflare.com.
    std::string host(const std::string &key) const { return m_plan.text(key, m_defaultHost) + ".trycloudflare.com"; }
    bool bindMetrics();
    void banner(const std::string &fullHost);
    void metricsLine() { say("INF", "Starting metrics server on 127.0.0.1:" + std::to_string(m_metricsPort) + "/metrics"); }
    void connected() { say("INF", "Registered tunnel connection connIndex=0 event=0 ip=127.0.0.1 location=standin protocol=quic"); }
    void at(long long delayMs, std::function<void()> action) { m_timed.push_back({nowMs() + delayMs, std::move(action)}); }
    // Only notes the code; the loop in run() leaves when it sees a value of 0 or more, which is
    // why -1 stands for "keep running".
    void exitWith(int code) { m_exit = code; }
    void serve(long long now);

    Plan m_plan;
    int m_metricsPort;
    std::string m_defaultHost;
    int m_listenFd = -1;
    std::string m_metricsHost; // what "/quicktunnel" answers
    // Milliseconds between a complete request and its answer.
    long long m_metricsDelay = 0;
    std::vector<Timed> m_timed;
    std::vector<Client> m_clients;
    int m_exit = -1;
};

bool StandIn::bindMetrics()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // As the real tool's listeners do: connections it closed (TIME_WAIT) must not keep
    // the next launch from binding the port.
    const int reuse = 1;
    if (m_listenFd >= 0)
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(m_metricsPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Reusing the address does not let two listeners share the port on Linux: while an earlier
    // launch still listens here, bind() fails and this launch exits with 1.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0) {
        say("ERR", "failed to start the metrics server error=\"listen tcp 127.0.0.1:" + std::to_string(m_metricsPort)
                       + ": bind: address already in use\"");
        return false;
    }
    return true;
}

// "repeat=0" prints nothing, so the address can be kept out of the output.
void StandIn::banner(const std::string &fullHost)
{
    const long long times = m_plan.number("repeat", 1);
    for (long long i = 0; i < times; ++i) {
        say("INF", "Requesting new quick Tunnel on trycloudflare.com...");
        say("INF", "+--------------------------------------------------------------+");
        say("INF", "|  Your quick Tunnel has been created! Visit it at:             |");
        say("INF", "|  https://" + fullHost + "                                     |");
        say("INF", "+--------------------------------------------------------------+");
    }
}

int StandIn::run()
{
    const std::string &s = m_plan.scenario;
    const bool servesMetrics = s == "url" || s == "metrics" || s == "late" || s == "ignoreterm" || s == "change"
                               || s == "noisy" || s == "slowmetrics" || s == "emptyhost";
    // Binding comes before any other output, so a launch that cannot have its port announces no
    // address.
    if (servesMetrics && !bindMetrics())
        return 1;

    // Nothing is answered until the loop below runs. A client that connects during this opening
    // waits in the listen queue and then gets the host set here, the same one as in the banner.
    if (s == "url" || s == "ignoreterm" || s == "change") {
        m_metricsHost = host("host");
        metricsLine();
        banner(m_metricsHost);
        connected();
    } else if (s == "metrics") {
        m_metricsHost = host("host");
        metricsLine();
    } else if (s == "late") {
        metricsLine();
        // Until the action runs, the endpoint answers with an empty host name. Host and banner
        // change in one step, so the two sources agree from then on.
        at(m_plan.number("delay", 500), [this] {
            m_metricsHost = host("host");
            banner(m_metricsHost);
        });
    } else if (s == "ratelimit") {
        say("INF", "Requesting new quick Tunnel on trycloudflare.com...");
        say("ERR", "failed to request quick Tunnel: status 429 Too Many Requests");
        return 1;
    } else if (s == "portinuse") {
        say("ERR", "failed to start the metrics server error=\"listen tcp 127.0.0.1:" + std::to_string(m_metricsPort)
                       + ": bind: address already in use\"");
        return 1;
    } else if (s == "crash") {
        const int code = int(m_plan.number("code", 1));
        say("INF", "Requesting new quick Tunnel on trycloudflare.com...");
        say("ERR", "stand-in crash " + std::to_string(code));
        // Goes through the loop even with no delay. A SIGTERM that arrives during the delay ends
        // the process with 0 instead of this code.
        at(m_plan.number("delay", 0), [this, code] { exitWith(code); });
    } else if (s == "noisy") {
        m_metricsHost = host("host");
        // The bytes ff and fe occur nowhere in UTF-8, and c3 must be followed by a continuation
        // byte, which 28 is not.
        writeAll(2, "\xff\xfe not UTF-8 at all \xc3\x28\n");
        // 102400 characters are more than a Linux pipe holds by default (64 KiB), so on a pipe
        // this write blocks until the reader has taken some of them.
        writeAll(2, std::string(100 * 1024, 'x') + "\n");
        writeAll(2, stamp() + " WRN carriage return ends this line\r\n");
        say("ERR", "Retrying connection in up to 1s connIndex=0");
        say("DBG", "plain debug chatter");
        writeAll(2, "no time stamp: dial failed\n");
        // Two writes make up one line, so a reader may receive the first half alone.
        writeAll(1, "half a line on standard output ");
        writeAll(1, "finished later\n");
        metricsLine();
        banner(m_metricsHost);
        connected();
        // The process lives on after this, so the line stays unfinished until it exits.
        writeAll(2, "bytes after the last line feed");
    } else if (s == "count") {
        const long long n = m_plan.number("n", 10);
        std::string text;
        for (long long i = 1; i <= n; ++i)
            text += "line " + std::to_string(i) + "\n";
        writeAll(2, text);
    } else if (s == "slowmetrics") {
        // Prints no banner: the address can be had from the endpoint alone, and late.
        m_metricsHost = host("host");
        m_metricsDelay = m_plan.number("delay", 3000);
        metricsLine();
    } else if (s == "emptyhost") {
        metricsLine();
    } else if (s != "silent") {
        say("ERR", "stand-in: unknown scenario " + s);
        return 2;
    }

    // One pass handles flags, due actions and clients, then sleeps until something can have
    // changed.
    while (!g_stop && m_exit < 0) {
        const long long now = nowMs();
        if (g_exitRequested) {
            say("ERR", "stand-in asked to exit");
            return int(m_plan.number("code", 1));
        }
        // Cleared before printing, so a signal that arrives meanwhile causes another round.
        // Without "host2" the launch's default host is used.
        if (g_secondAddress && s == "change") {
            g_secondAddress = 0;
            m_metricsHost = host("host2");
            banner(m_metricsHost);
            connected();
        }
        for (size_t i = 0; i < m_timed.size();) {
            if (m_timed[i].due <= now) {
                // Taken out of the list before it runs, so an action may itself call at(). The
                // index stays, because erasing moves the next entry into this place.
                auto action = std::move(m_timed[i].action);
                m_timed.erase(m_timed.begin() + long(i));
                action();
            } else {
                ++i;
            }
        }
        serve(now);
        // An action may have just set the exit code. Without this test poll() could sleep for up
        // to a second before the loop noticed.
        if (g_stop || m_exit >= 0)
            break;

        // Sleeps until the nearest deadline but no longer than a second: an action due in 200 ms
        // and an answer due in 50 ms give 50. Overdue ones give 0.
        long long wait = 1000;
        for (const auto &t : m_timed)
            wait = std::min(wait, std::max(0LL, t.due - now));
        for (const auto &c : m_clients) {
            if (c.answerAt >= 0)
                wait = std::min(wait, std::max(0LL, c.answerAt - now));
        }
        // The order matters below: the wake pipe is entry 0 and the listener, if there is one,
        // entry 1. The clients' results are not looked at, since serve() tries to read from each
        // of them anyway.
        std::vector<pollfd> fds;
        fds.push_back({g_wakeFd[0], POLLIN, 0});
        if (m_listenFd >= 0)
            fds.push_back({m_listenFd, POLLIN, 0});
        for (const auto &c : m_clients)
            fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), int(wait));
        // If a signal interrupts poll(), the results keep their initial 0, both checks are passed
        // over and the loop looks at the flags again.
        if (fds[0].revents & POLLIN) {
            char drain[16];
            ssize_t ignored = ::read(g_wakeFd[0], drain, sizeof drain);
            (void)ignored;
        }
        if (m_listenFd >= 0 && (fds[1].revents & POLLIN)) {
            // Takes one connection a pass; others stay queued and make the next poll() return at
            // once. The socket must be non-blocking because serve() reads until nothing is left.
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0)
                m_clients.push_back({client, {}});
        }
    }
    return m_exit >= 0 ? m_exit : 0;
}

// Gathers each client's bytes, sets the time of the answer once the blank line after the headers
// is in, and answers when that time has come. With a delay of 3000, a request completed at 1000 is
// answered in the first pass at or after 4000.
void StandIn::serve(long long now)
{
    for (size_t i = 0; i < m_clients.size();) {
        Client &c = m_clients[i];
        char buffer[2048];
        ssize_t n;
        bool closed = false;
        while ((n = ::read(c.fd, buffer, sizeof buffer)) > 0)
            c.request.append(buffer, size_t(n));
        if (n == 0)
            closed = true;
        if (c.answerAt < 0 && c.request.find("\r\n\r\n") != std::string::npos)
            c.answerAt = now + m_metricsDelay;
        if (c.answerAt >= 0 && c.answerAt <= now) {
            std::string status = "404 Not Found";
            std::string body = "{}";
            // A prefix test; the blank after the path keeps longer paths such as "/quicktunnels"
            // at 404.
            if (c.request.rfind("GET /quicktunnel ", 0) == 0) {
                status = "200 OK";
                // The host is read when answering, so a delayed answer carries the host of that
                // moment.
                body = "{\"hostname\":\"" + m_metricsHost + "\"}";
            }
            writeAll(c.fd, "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                               + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            closed = true;
        }
        if (closed) {
            ::close(c.fd);
            // `c` refers into this vector and must not be used after the erase.
            m_clients.erase(m_clients.begin() + long(i));
        } else {
            ++i;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    int metricsPort = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--metrics") == 0) {
            const char *colon = std::strrchr(argv[i + 1], ':');
            metricsPort = std::atoi(colon ? colon + 1 : argv[i + 1]);
        }
    }

    // Must exist before the handlers are installed, as they write to it. Non-blocking, so a full
    // pipe cannot hang a handler.
    if (::pipe2(g_wakeFd, O_CLOEXEC | O_NONBLOCK) != 0)
        return 3;
    std::string defaultHost = "standin";
    std::string prefix;
    Plan plan;
    const char *dirValue = std::getenv("CLOUDFLARED_STANDIN_DIR");
    // Without a folder nothing is recorded and the default plan is played with the host "standin".
    if (dirValue && *dirValue) {
        const std::string dir = dirValue;
        const int number = claimLaunchNumber(dir);
        prefix = dir + "/launch-" + std::to_string(number);
        defaultHost = "standin-" + std::to_string(number);
        plan = planFor(dir, number);
        g_signalsFd = ::open((prefix + ".signals").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    // Set before the handler is in place; a SIGTERM in between would otherwise stop a launch that
    // has to ignore it.
    g_ignoreTerm = plan.scenario == "ignoreterm";

    struct sigaction action{};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction user{};
    user.sa_handler = onUser;
    sigemptyset(&user.sa_mask);
    ::sigaction(SIGUSR1, &user, nullptr);
    ::sigaction(SIGUSR2, &user, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    if (!prefix.empty()) {
        std::string args;
        for (int i = 1; i < argc; ++i)
            args += std::string(argv[i]) + "\n";
        writeFile(prefix + ".args", args);
        std::string env;
        for (char **e = environ; *e; ++e)
            env += std::string(*e) + "\n";
        writeFile(prefix + ".env", env);
        // Written last: once a test can read the identifier, the arguments and environment are on
        // disk and the signal handlers are installed.
        writeFile(prefix + ".pid", std::to_string(::getpid()));
    }

    StandIn standIn(plan, metricsPort, defaultHost);
    return standIn.run();
}
