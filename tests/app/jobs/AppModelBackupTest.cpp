// Export, backup and restore through the model on real account folders, real
// databases and the real keyring: a backup restored after the data changed
// brings back every database, setting and keyring item; a refused archive
// changes nothing and leaves the service running; the conversations CSV.
#include "JobsFixture.h"

#include "core/backup/SupportBackup.h"

#include <QDirIterator>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;

namespace {

const QString customer = QStringLiteral("U44444444444444444444444444444444");

class AppModelBackupTest : public TestSupport::JobsFixture
{
protected:
    QStringList texts(AccountRuntime &rt)
    {
        QStringList out;
        for (const ConversationMessage &m : rt.store()->exportMessages(std::nullopt))
            out << m.text;
        return out;
    }

    static QString secretOf(const LineAccount &acc)
    {
        return KeychainStore(AppPaths::bundleIdentifier, acc.keychainPrefix())
            .get(KeychainStore::Key::ChannelSecret)
            .value_or(QString());
    }
};

TEST_F(AppModelBackupTest, ARestoredBackupBringsBackDatabasesSettingsAndCredentials)
{
    bool relaunched = false;
    AppModelOptions options;
    options.relaunch = [&] { relaunched = true; };
    AppModel &m = startWith({a}, 1, [](AppSettings &s) { s.digest.hour = 7; }, options);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("備份前"),
                                          QStringLiteral("inbound")).hasValue());
    const QString archive = path(QStringLiteral("backup.zip"));
    const auto exported = runCoro(m.exportBackup(archive, true), 30000);
    ASSERT_TRUE(exported.has_value());
    ASSERT_EQ(*exported, std::nullopt) << exported->value_or(QString()).toStdString();
    const QString secret = secretOf(a);
    ASSERT_FALSE(secret.isEmpty());

    // Everything changes after the backup.
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("備份後"),
                                          QStringLiteral("inbound")).hasValue());
    edit(rt, [](AppSettings &s) { s.digest.hour = 22; });
    ASSERT_TRUE(KeychainStore(AppPaths::bundleIdentifier, a.keychainPrefix())
                    .set(QStringLiteral("changed"), KeychainStore::Key::ChannelSecret).hasValue());

    const auto before = logSnapshot();
    const auto restored = runCoro(m.restoreBackup(archive), 30000);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, std::nullopt) << restored->value_or(QString()).toStdString();
    EXPECT_TRUE(relaunched);
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_EQ(secretOf(a), secret) << "the keyring item is back";
    EXPECT_FALSE(QFileInfo::exists(support() + QStringLiteral("/credentials.json")));
    const QStringList logged = messagesSince(before, QStringLiteral("backup"));
    ASSERT_EQ(logged.size(), 1);
    const QString asideName = logged.first().mid(QStringLiteral("已還原備份，原資料保留在 ").size());
    EXPECT_TRUE(asideName.startsWith(QStringLiteral("Vorsk-還原前-")));
    EXPECT_TRUE(QFileInfo(QFileInfo(support()).absolutePath() + u'/' + asideName).isDir());

    // What the next start reads.
    AppModel &next = restart();
    AccountRuntime &back = *next.runtime(a.id);
    EXPECT_EQ(texts(back), QStringList{QStringLiteral("備份前")});
    EXPECT_EQ(back.settings().digest.hour, 7);
}

TEST_F(AppModelBackupTest, ARefusedArchiveChangesNothingAndTheServiceRuns)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("原本的"),
                                          QStringLiteral("inbound")).hasValue());
    const QString hostile = path(QStringLiteral("other.zip"));
    writeFile(hostile, "not a zip at all");
    const auto refused = runCoro(m.restoreBackup(hostile), 30000);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, std::optional<QString>(QStringLiteral("這不是Vorsk的備份檔")));
    EXPECT_TRUE(m.isServiceRunning());
    EXPECT_EQ(texts(rt), QStringList{QStringLiteral("原本的")});
    EXPECT_TRUE(QDir(QFileInfo(support()).absolutePath())
                    .entryList({QStringLiteral("Vorsk-還原前-*"), QStringLiteral(".vorsk-restore-*")},
                               QDir::Dirs | QDir::Hidden)
                    .isEmpty());
}

TEST_F(AppModelBackupTest, TheCsvQuotesEveryFieldDefusesFormulasAndReportsAFailedWrite)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("他說\"好\", 然後\n換行"),
                                          QStringLiteral("inbound")).hasValue());
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("staff"), QStringLiteral("=HYPERLINK(\"x\")"),
                                          QStringLiteral("manual")).hasValue());
    rt.reloadConversations();
    EXPECT_EQ(m.suggestedExportName(customer), QStringLiteral("甲店-對話-顧客 …444444-")
                                                   + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                                                   + QStringLiteral(".csv"));

    const QString file = path(QStringLiteral("out.csv"));
    ASSERT_EQ(m.exportConversations(std::nullopt, file), std::nullopt);
    const QByteArray bytes = readFile(file);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_FALSE(text.endsWith(u'\n'));
    EXPECT_TRUE(text.startsWith(QStringLiteral("時間,顧客,LINE userId,角色,內容,來源\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(",\"顧客\",\"他說\"\"好\"\", 然後\n換行\",\"inbound\"")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(",\"店家\",\"'=HYPERLINK(\"\"x\"\")\",\"店家・Push\""))) << text.toStdString();

    const auto before = logSnapshot();
    const std::optional<QString> failed =
        m.exportConversations(std::nullopt, path(QStringLiteral("no-such-folder/out.csv")));
    EXPECT_TRUE(failed.has_value());
    EXPECT_TRUE(messagesSince(before, QStringLiteral("export")).isEmpty()) << "a failure is not logged as success";
}

} // namespace
