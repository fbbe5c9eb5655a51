/*
 * Checks that reserving descriptors grows the kernel's table of this process without leaving a
 * descriptor open or disturbing one already in use. The tests read the outcome from /proc/self
 * rather than relying on the returned number alone. The soft limit on open files belongs to the
 * whole process, so a scoped object lowers it where a case asks for that and puts it back
 * afterwards; it has to exist before the expected size is worked out.
 */
#include "core/util/DescriptorTable.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ostrel;

namespace {

// How many descriptors the kernel's table of this process holds now.
int tableSize()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // Without /proc the answer is -1, which fails the "at least" check instead of passing
    // unnoticed.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The label "FDSize:" is 7 characters long; what follows is a tab and the number, hence
        // the trimming before toInt().
        if (line.startsWith("FDSize:"))
            return line.mid(7).trimmed().toInt();
    }
    return -1;
}

int openDescriptors()
{
    // Serves only for comparing two calls, so a descriptor that the listing itself holds weighs
    // the same in both.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// Lowers the soft limit on open files for the scope of a test.
class SoftLimit
{
public:
    // With nullopt the limit stays as it is and the object only serves to read it through
    // current().
    explicit SoftLimit(std::optional<rlim_t> soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        if (soft) {
            // Starting from the saved pair keeps the hard limit. Lowering that too could not be
            // undone by an unprivileged process, and the destructor would fail to restore the soft
            // one.
            rlimit lowered = m_saved;
            lowered.rlim_cur = *soft;
            ::setrlimit(RLIMIT_NOFILE, &lowered);
        }
    }
    ~SoftLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    rlim_t current() const
    {
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        return now.rlim_cur;
    }

private:
    rlimit m_saved{};
};

struct ReserveCase
{
    const char *name;
    int requested;
    std::optional<rlim_t> softLimit;
};

class DescriptorTableReserveTest : public ::testing::TestWithParam<ReserveCase>
{
};

TEST_P(DescriptorTableReserveTest, TheTableHoldsWhatTheLimitAllowsAndNothingIsLeftOpen)
{
    const ReserveCase c = GetParam();
    const SoftLimit limit(c.softLimit);
    // A request above the soft limit is cut down to it: 8192 under a limit of 300 gives 300, while
    // 2048 stays 2048 unless the machine's own limit is lower.
    const int expected = int(std::min<rlim_t>(rlim_t(c.requested), limit.current()));
    const int openBefore = openDescriptors();

    EXPECT_EQ(DescriptorTable::reserve(c.requested), expected);
    // At least, not exactly: the kernel rounds the table's size up and does not shrink it again.
    EXPECT_GE(tableSize(), expected);
    EXPECT_EQ(openDescriptors(), openBefore);
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorTableReserveTest,
                         ::testing::Values(ReserveCase{"AsRequested", 2048, std::nullopt},
                                           ReserveCase{"CappedBySoftLimit", 8192, 300}),
                         [](const ::testing::TestParamInfo<ReserveCase> &info) { return std::string(info.param.name); });

TEST(DescriptorTableTest, ADescriptorOpenWhereTheTableMustReachIsLeftAsItIs)
{
    const SoftLimit limit(std::nullopt);
    // Capped because dup2() refuses a number at or above the soft limit.
    const int size = int(std::min<rlim_t>(3000, limit.current()));
    // A pipe's end, told apart from anything the reservation could open.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Occupies the highest number the table must hold, 2999 when the limit allows 3000, which is
    // where a reservation of that size has to reach.
    ASSERT_EQ(::dup2(ends[0], size - 1), size - 1);

    EXPECT_EQ(DescriptorTable::reserve(size), size);
    struct stat held{};
    // Still a pipe means that the number was neither closed nor replaced by another file.
    ASSERT_EQ(::fstat(size - 1, &held), 0);
    EXPECT_TRUE(S_ISFIFO(held.st_mode));
    ::close(size - 1);
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace
