// Resetting everything: the service stops, every credential and the whole
// support folder go, and the program asks to be started again. The reset clears
// every entry of the application in the run's keyring, so this program runs
// alone (see CMakeLists.txt).
#include "ModelFixture.h"

#include "LineStandIn.h"

#include "core/platform/LoginItem.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>

#include <atomic>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Ostrel;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;
using TestSupport::waitUntil;

namespace {

// Sets or clears the immutable flag of a file; false when the file system or
// the process cannot.
bool setImmutable(const QString &file, bool on)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

class AppModelResetTest : public TestSupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (!keyringAvailable())
            GTEST_SKIP() << "needs the keyring that scripts/test provides";
        GlobalSettings g = quietGlobal();
        g.setupCompleted = true;
        writeGlobal(g);
        writeRegistry({a});
        storeCredentials(a, QStringLiteral("secret-a"), QStringLiteral("token-a"));
        // What an older installation left under its own name.
        ASSERT_TRUE(legacy.set(QStringLiteral("old-token"), KeychainStore::Key::ChannelAccessToken).hasValue());
        ASSERT_TRUE(LoginItem::setEnabled(true).hasValue());
        ASSERT_TRUE(LoginItem::isEnabled());
    }

    void TearDown() override
    {
        if (!m_locked.isEmpty()) {
            if (::geteuid() == 0)
                setImmutable(m_locked, false);
            else
                QFile::setPermissions(QFileInfo(m_locked).path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        legacy.deleteKey(KeychainStore::Key::ChannelAccessToken);
        (void)LoginItem::setEnabled(false);
        ModelFixture::TearDown();
    }

    AppModel &startModel()
    {
        AppModelOptions o;
        o.accounts.lineEndpoints = line.endpoints();
        o.relaunch = [this] { ++relaunches; };
        AppModel &m = start(o);
        EXPECT_TRUE(waitUntil([&] { return m.isServiceRunning(); }));
        return m;
    }

    // The support folder as it stands, without creating it.
    static QString supportFolder() { return AppPaths::applicationSupportRoot() + u'/' + AppPaths::appName(); }

    // A file in the support folder that cannot be deleted: a folder without write
    // permission stops an ordinary user; only the immutable flag stops root.
    bool lockFileInSupport()
    {
        const QString file = support() + QStringLiteral("/locked/keep.txt");
        writeFile(file, "keep");
        const bool locked = ::geteuid() == 0
                                ? setImmutable(file, true)
                                : QFile::setPermissions(QFileInfo(file).path(),
                                                        QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (locked)
            m_locked = file;
        return locked;
    }

    void expectCredentialsGone(const AppModel &m) const
    {
        const KeychainStore keychain(AppPaths::bundleIdentifier, a.keychainPrefix());
        EXPECT_FALSE(keychain.get(KeychainStore::Key::ChannelSecret));
        EXPECT_FALSE(keychain.get(KeychainStore::Key::ChannelAccessToken));
        EXPECT_FALSE(legacy.get(KeychainStore::Key::ChannelAccessToken));
        EXPECT_FALSE(LoginItem::isEnabled());
        EXPECT_FALSE(m.isServiceRunning());
        EXPECT_EQ(m.tunnel(), nullptr);
        EXPECT_EQ(m.server(), nullptr);
    }

    const LineAccount a = uniqueAccount(QStringLiteral("甲店"));
    const KeychainStore legacy{AppPaths::legacyBundleIdentifier, a.keychainPrefix()};
    TestSupport::LineStandIn line;
    int relaunches = 0;

private:
    QString m_locked;
};

TEST_F(AppModelResetTest, ResetStopsTheServiceDeletesCredentialsAndDataThenRelaunches)
{
    AppModel &m = startModel();
    ASSERT_TRUE(QFileInfo::exists(AppPaths::accountsFile()));

    const auto result = runCoro(m.resetEverything(), 20000);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(QFileInfo::exists(supportFolder()));
    expectCredentialsGone(m);
}

// The keyring may be slow to answer (or wait for the user to unlock it): the
// reset awaits it, the window goes on meanwhile, and every credential is gone.
TEST_F(AppModelResetTest, TheResetGoesOnWhileTheKeyringIsSlowToAnswer)
{
    AppModel &m = startModel();
    const auto result = whileKeyringHeld([&] { return m.resetEverything(); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(QFileInfo::exists(supportFolder()));
    expectCredentialsGone(m);
}

// The autostart entry and the data folder are removed on a worker: the window
// goes on while the removal runs, and nothing is left after it.
TEST_F(AppModelResetTest, TheWindowGoesOnWhileTheDataFolderIsRemoved)
{
    AppModel &m = startModel();
    for (int i = 0; i < 200; ++i)
        writeFile(support() + QStringLiteral("/many/file-%1.txt").arg(i), "data");
    // Shared with the worker: a failed assertion leaves none of it dangling.
    struct Gate
    {
        QSemaphore reached;
        QSemaphore release;
        std::atomic<bool> removing{false};
    };
    const auto gate = std::make_shared<Gate>();
    AppModel::resetRemovalHook() = [gate] {
        gate->removing = true;
        gate->reached.release();
        // Bounded, so that a removal on the GUI thread fails the test instead of hanging it.
        gate->release.tryAcquire(1, 10000);
        gate->removing = false;
    };
    const auto unhook = qScopeGuard([] { AppModel::resetRemovalHook() = nullptr; });
    auto resetting = m.resetEverything();
    ASSERT_TRUE(waitUntil([&] { return gate->reached.available() > 0; }, 20000)) << "the removal never started";
    bool handled = false;
    bool removingThen = false;
    QMetaObject::invokeMethod(
        &m,
        [&] {
            handled = true;
            removingThen = gate->removing;
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return handled; }, 20000));
    EXPECT_TRUE(removingThen) << "the GUI thread waited for the removal";
    EXPECT_EQ(relaunches, 0) << "no relaunch before the folder is gone";
    gate->release.release();
    const auto result = runCoro(std::move(resetting), 20000);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(QFileInfo::exists(supportFolder()));
    expectCredentialsGone(m);
}

TEST_F(AppModelResetTest, AFolderThatCannotBeDeletedIsReportedAndNothingRelaunches)
{
    AppModel &m = startModel();
    if (!lockFileInSupport())
        GTEST_SKIP() << "this file system cannot keep a file from being deleted";

    const auto result = runCoro(m.resetEverything(), 20000);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE((*result)->startsWith(QStringLiteral("刪除資料失敗："))) << (*result)->toStdString();
    EXPECT_GT((*result)->size(), QStringLiteral("刪除資料失敗：").size()) << "with the reason";
    EXPECT_EQ(relaunches, 0);
    EXPECT_TRUE(QFileInfo::exists(support() + QStringLiteral("/locked/keep.txt")));
    // Everything before the deletion has still been done.
    expectCredentialsGone(m);
}

} // namespace
