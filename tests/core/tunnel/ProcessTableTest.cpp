#include "core/tunnel/ProcProcessTable.h"
#include "core/tunnel/StaleTunnelProcesses.h"

#include "Coro.h"
#include "TunnelTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Ostrel;

namespace {

TEST(ProcessTableTest, ParsesProcessIdentifiers)
{
    struct Case
    {
        const char16_t *text;
        std::optional<qint32> pid;
    };
    // Blanks around the number and a leading sign are accepted, blanks inside it are not. The
    // limits are those of a signed 32-bit value, one step beyond either end gives nothing, and
    // digits outside ASCII are refused. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    const Case cases[] = {
        {u"123", 123},
        {u"  42 \n", 42},
        {u"\t9\t", 9},
        {u"+7", 7},
        {u"-5", -5},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"12a", std::nullopt},
        {u"1 2", std::nullopt},
        {u"+", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"١٢", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(ProcessTable::parseProcessId(QStringView(c.text)), c.pid);
    }
}

// The arguments as /proc/<pid>/cmdline holds them: each ended by a NUL byte.
QByteArray commandLine(std::initializer_list<const char *> arguments)
{
    QByteArray bytes;
    // The NUL is added as a character; as a string literal it would count as empty and add
    // nothing.
    for (const char *argument : arguments)
        bytes += QByteArray(argument) + '\0';
    return bytes;
}

class ProcTreeTest : public ::testing::Test
{
protected:
    // Creates the missing parent folders first. A failed assertion leaves this helper, not the
    // test that called it.
    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The link's target does not exist as a file, which symlink() accepts; its text carries the
    // inode number, as the links under /proc do.
    void socketLink(int pid, int fd, int inode)
    {
        const QString folder = root.filePath(QStringLiteral("%1/fd").arg(pid));
        QDir().mkpath(folder);
        const QByteArray target = "socket:[" + QByteArray::number(inode) + ']';
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(folder + QStringLiteral("/%1").arg(fd)).constData()), 0);
    }

    QTemporaryDir root;
};

TEST_F(ProcTreeTest, ReadsListenersCommandLinesAndNames)
{
    const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // Ports are in hexadecimal: 2254 is 8788 and 1F90 is 8080. State 0A means listening and 01
    // established, so the second row shares the port but must not count.
    write(QStringLiteral("net/tcp"),
          header
              + "   0: 0100007F:2254 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0 100 0 0 10 0\n"
                "   1: 0100007F:2254 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0 20 4 30 10 -1\n"
                "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 333 1 0 100 0 0 10 0\n");
    write(QStringLiteral("net/tcp6"),
          header
              + "   0: 00000000000000000000000001000000:2254 00000000000000000000000000000000:0000 0A 00000000:00000000 "
                "00:00000000 00000000  1000        0 444 1 0 100 0 0 10 0\n");
    socketLink(100, 3, 111);
    socketLink(200, 5, 444);
    socketLink(300, 4, 222); // an established connection from the port, not a listener
    socketLink(400, 1, 333);
    write(QStringLiteral("100/cmdline"), commandLine({"/opt/x/cloudflared", "tunnel", "--no-autoupdate", "--url",
                                                      "http://127.0.0.1:8787", "--metrics", "127.0.0.1:8788"}));
    write(QStringLiteral("300/cmdline"),
          commandLine({"cloudflared", "tunnel", "--no-autoupdate", "--url", "http://127.0.0.1:87870"}));
    // The whole line sits inside one argument here, with blanks where process 100 has NUL bytes.
    // Both are expected to match.
    write(QStringLiteral("500/cmdline"),
          commandLine({"sh", "-c", "cloudflared tunnel --no-autoupdate --url http://127.0.0.1:8787"}));
    write(QStringLiteral("100/comm"), "cloudflared\n");
    write(QStringLiteral("self/comm"), "ignored\n");

    const ProcProcessTable table(root.path());
    // Inode 111 leads to process 100 and inode 444, from the IPv6 table, to process 200. Inode 222
    // belongs to the established row, so process 300 is left out.
    EXPECT_EQ(table.listenersOnPort(8788), (QList<qint32>{100, 200}));
    EXPECT_EQ(table.listenersOnPort(8080), QList<qint32>{400});
    EXPECT_TRUE(table.listenersOnPort(9999).isEmpty());
    // Process 300 runs with port 87870, which begins with 8787; the match must end at the whole
    // port number.
    EXPECT_EQ(table.withCommandLine(StaleTunnelProcesses::launchLine(8787)), (QList<qint32>{100, 500}));
    EXPECT_TRUE(table.withCommandLine(StaleTunnelProcesses::launchLine(878)).isEmpty());
    EXPECT_EQ(table.withCommandLine(StaleTunnelProcesses::launchLine(87870)), QList<qint32>{300});
    // The name comes back as the file holds it, with its line feed, so a caller that compares
    // names has to allow for that.
    EXPECT_EQ(table.processName(100), QStringLiteral("cloudflared\n"));
    // A process without a folder gives an empty name rather than an error.
    EXPECT_EQ(table.processName(999), QString());
    EXPECT_EQ(table.processName(0), QString());
}

TEST(SystemProcessTableTest, SeesThisProcessListeningAndALaunchedTool)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto own = qint32(QCoreApplication::applicationPid());
    EXPECT_TRUE(ProcessTable::system().listenersOnPort(server.serverPort()).contains(own));

    const quint16 localPort = TunnelTest::freePort();
    const quint16 metricsPort = TunnelTest::freePort();
    QTemporaryDir records;
    // The child inherits this variable when it starts. It is removed once the child is running, so
    // that later children of this test process do not write into the same records.
    qputenv("CLOUDFLARED_STANDIN_DIR", QFile::encodeName(records.path()));
    TunnelTest::StandInDir(records.path()).plan({QStringLiteral("metrics")});
    QProcess tool;
    tool.start(TunnelTest::standInPath(),
               {QStringLiteral("tunnel"), QStringLiteral("--no-autoupdate"), QStringLiteral("--url"),
                QStringLiteral("http://127.0.0.1:%1").arg(localPort), QStringLiteral("--metrics"),
                QStringLiteral("127.0.0.1:%1").arg(metricsPort)});
    ASSERT_TRUE(tool.waitForStarted());
    qunsetenv("CLOUDFLARED_STANDIN_DIR");
    const auto pid = qint32(tool.processId());
    // A started process has not necessarily opened its port yet, so the table is asked again until
    // it shows up.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ProcessTable::system().listenersOnPort(metricsPort).contains(pid); }));
    // The whole machine's table: a tool of a test running beside this one may
    // carry the same line (seen once in a full run), which is not this test's
    // to rule out; what only this line matches is the parsing test's.
    EXPECT_TRUE(ProcessTable::system().withCommandLine(StaleTunnelProcesses::launchLine(localPort)).contains(pid));
    EXPECT_EQ(ProcessTable::system().processName(pid), QStringLiteral("cloudflared\n"));
    tool.terminate();
    // Waiting here lets the child end before the QProcess object is destroyed.
    EXPECT_TRUE(tool.waitForFinished());
}

} // namespace
