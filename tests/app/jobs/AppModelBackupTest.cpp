// Export, backup and restore through the model on real account folders, real
// databases and the real keyring: a backup restored after the data changed
// brings back every database, setting and keyring item; a refused archive
// changes nothing and leaves the service running; the conversations CSV.
#include "JobsFixture.h"
#include "app/model/Settled.h"

#include "core/backup/SupportBackup.h"
#include "core/errors/ErrorText.h"

#include "KeyringProbe.h"

#include <QDirIterator>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>

using namespace Ostrel;
using OstrelApp::AccountRuntime;
using OstrelApp::AppModel;
using OstrelApp::AppModelOptions;
using TestSupport::runCoro;

namespace {

// The last six characters, 444444, come back in the suggested export name checked by the CSV test.
const QString customer = QStringLiteral("U44444444444444444444444444444444");

// Helpers that look past the model at what is really stored: the messages in the database, the
// keyring items, and the folder that a restore sets aside.
class AppModelBackupTest : public TestSupport::JobsFixture
{
protected:
    // A failed read gives a marker text instead of an empty list, so it cannot pass for an account
    // without messages.
    QStringList texts(AccountRuntime &rt)
    {
        QStringList out;
        const auto messages = rt.store()->exportMessages(std::nullopt);
        if (!messages)
            return {QStringLiteral("read failed")};
        for (const ConversationMessage &m : *messages)
            out << m.text;
        return out;
    }

    static QString secretOf(const LineAccount &acc)
    {
        return secretUnder(acc.keychainPrefix());
    }

    // Read from the keyring itself, not from this process's cache.
    static QString secretUnder(const QString &prefix)
    {
        // KeychainStore serves only to build the item's name here; the probe does the reading. A
        // missing item comes back as an empty string.
        const KeychainStore keychain(AppPaths::bundleIdentifier, prefix);
        return QString::fromUtf8(TestSupport::KeyringProbe::read(AppPaths::bundleIdentifier,
                                                                 keychain.itemName(KeychainStore::Key::ChannelSecret))
                                     .value_or(QByteArray()));
    }

    // Takes the folder name out of the restore's log entry: the fixed opening is cut off and the
    // rest ends at the first "；". An entry reading "已還原備份，原資料保留在 Vorsk-還原前-X；…" gives
    // "Vorsk-還原前-X", looked up beside the support folder.
    QString asideFolder(const QString &logged) const
    {
        const QString name = logged.mid(QStringLiteral("已還原備份，原資料保留在 ").size()).section(u'；', 0, 0);
        return QFileInfo(support()).absolutePath() + u'/' + name;
    }
};

TEST_F(AppModelBackupTest, ARestoredBackupBringsBackDatabasesSettingsAndCredentials)
{
    bool relaunched = false;
    AppModelOptions options;
    // The callback only notes that a relaunch was asked for, so the test process itself goes on
    // and can check what the restore left.
    options.relaunch = [&] { relaunched = true; };
    AppModel &m = startWith({a}, 1, [](AppSettings &s) { s.digest.hour = 7; }, options);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("備份前"),
                                          QStringLiteral("inbound")).hasValue());
    const QString archive = path(QStringLiteral("backup.zip"));
    // The outer optional tells whether the coroutine gave a result at all, the inner one holds the
    // failure text. Success is therefore a result that contains nullopt.
    const auto exported = runCoro(m.exportBackup(archive, true), 30000);
    ASSERT_TRUE(exported.has_value());
    ASSERT_EQ(*exported, std::nullopt) << exported->value_or(QString()).toStdString();
    const QString secret = secretOf(a);
    // With an empty secret, the comparison after the restore could pass although the keyring item
    // was gone.
    ASSERT_FALSE(secret.isEmpty());

    // Everything changes after the backup.
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("備份後"),
                                          QStringLiteral("inbound")).hasValue());
    // The digest hour tells the stages apart: 7 is in the backup, 22 is set after it, and 23 is
    // tried once the restore is over.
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
    // The credentials belong in the keyring, so no file with them may remain in the restored
    // folder.
    EXPECT_FALSE(QFileInfo::exists(support() + QStringLiteral("/credentials.json")));
    const QStringList logged = messagesSince(before, QStringLiteral("backup"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("已還原備份，原資料保留在 Vorsk-還原前-"))) << logged.first().toStdString();
    EXPECT_TRUE(QFileInfo(asideFolder(logged.first())).isDir());
    // The credentials the restore replaced are kept in the keyring beside the
    // set-aside data.
    const QString kept = logged.first().section(QStringLiteral("（"), -1).chopped(1);
    // The name is what stands between the last "（" and the closing bracket, so "…（restore-X）"
    // gives "restore-X". The replaced items lie under that name, a dot and the account's id.
    ASSERT_TRUE(kept.startsWith(QStringLiteral("restore-"))) << logged.first().toStdString();
    forgetCredentialsAfterwards(kept + u'.' + a.id);
    // "changed" was the secret in the keyring when the restore ran, so this is the replaced value
    // and not the one from the archive.
    EXPECT_EQ(secretUnder(kept + u'.' + a.id), QStringLiteral("changed"));

    // The model that is ending writes nothing into the restored folder any more:
    // a job's field, the user's switch, a global field.
    const bool replies = rt.savedSettings().autoReplyEnabled;
    const bool checks = m.savedGlobal().autoCheckUpdates;
    // Both switches are set to the opposite of their saved values. A write that still got through
    // would show after the restart below.
    m.setAutoReply(!replies, &rt);
    m.setAutoCheckUpdates(!checks);
    EXPECT_FALSE(rt.settingsStore().update([](AppSettings &s) { s.digest.hour = 23; }).hasValue());

    // What the next start reads.
    AppModel &next = restart();
    AccountRuntime &back = *next.runtime(a.id);
    // Only the message from before the backup is there; the one added later went aside with the
    // replaced data.
    EXPECT_EQ(texts(back), QStringList{QStringLiteral("備份前")});
    EXPECT_EQ(back.settings().digest.hour, 7);
    EXPECT_EQ(back.settings().autoReplyEnabled, replies);
    EXPECT_EQ(next.savedGlobal().autoCheckUpdates, checks);
}

// An archive's credentials for accounts it does not have never reach the
// keyring; a backup whose credentials cannot be read from the keyring fails
// instead of saving them empty.
TEST_F(AppModelBackupTest, CredentialsGoOnlyToKnownAccountsAndAnUnreadableKeyringFailsTheBackup)
{
    AppModelOptions options;
    options.relaunch = [] {};
    AppModel &m = startWith({a}, 1, {}, options);
    const QString archive = path(QStringLiteral("foreign.zip"));
    const QString foreign = QStringLiteral("../../evil");
    forgetCredentialsAfterwards(foreign);
    // The archive is written directly, without the model, so that it can hold an entry for an
    // identifier that is not among the accounts.
    const SupportBackup::CredentialMap credentials{{a.id, {QStringLiteral("restored"), QStringLiteral("t")}},
                                                   {foreign, {QStringLiteral("x"), QStringLiteral("y")}}};
    ASSERT_EQ(SupportBackup::writeArchive(support(), archive, credentials), std::nullopt);
    const auto restored = runCoro(m.restoreBackup(archive), 30000);
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(*restored, std::nullopt) << restored->value_or(QString()).toStdString();
    // The known account's entry is applied although the archive also holds a foreign one: the
    // foreign entry is passed over and does not make the restore fail.
    EXPECT_EQ(secretOf(a), QStringLiteral("restored"));
    EXPECT_EQ(secretUnder(foreign), QString()) << "nothing written under a foreign identifier";

    // The restore has ended the first model's work, so the export below needs a freshly started
    // one.
    AppModel &next = restart();
    // A token item whose data are not text: the keyring cannot give it.
    const KeychainStore keychain(AppPaths::bundleIdentifier, a.keychainPrefix());
    keychain.deleteKey(KeychainStore::Key::ChannelAccessToken);
    // The byte 0xFF never occurs in UTF-8, so these three bytes cannot be decoded as text. The
    // probe writes them straight into the keyring under the name the store uses for the token.
    ASSERT_TRUE(TestSupport::KeyringProbe::write(AppPaths::bundleIdentifier,
                                                 keychain.itemName(KeychainStore::Key::ChannelAccessToken),
                                                 QByteArray("\xff\xfe\x80", 3)));
    // Without this the export could be answered from a token cached earlier and would never meet
    // the unreadable item. The service name is unrelated, so the account's own items stay.
    KeychainStore::deleteAll(QStringLiteral("com.quarmel.vorsk.test-nothing")); // empties the cache
    const QString backup = path(QStringLiteral("with-credentials.zip"));
    const auto failed = runCoro(next.exportBackup(backup, true), 30000);
    ASSERT_TRUE(failed.has_value());
    // The inner optional has to hold a text here: the export finished, but with a failure.
    ASSERT_TRUE(failed->has_value()) << "the backup does not claim the credentials";
    EXPECT_TRUE((*failed)->startsWith(QStringLiteral("無法讀取鑰匙圈裡的憑證"))) << (*failed)->toStdString();
    EXPECT_FALSE((*failed)->contains(QStringLiteral("Keychain"))) << "the keyring's own text stays in the log";
    EXPECT_FALSE(QFileInfo::exists(backup));
}

TEST_F(AppModelBackupTest, TheRelaunchStartsTheAppImageWhenThereIsOne)
{
    // The file only has to exist for this check; nothing runs it, so any content will do.
    const QString image = path(QStringLiteral("Vorsk-1.6.AppImage"));
    writeFile(image, "image");
    QProcessEnvironment environment;
    EXPECT_EQ(AppModel::relaunchProgram(environment), QCoreApplication::applicationFilePath());
    environment.insert(QStringLiteral("APPIMAGE"), image);
    EXPECT_EQ(AppModel::relaunchProgram(environment), image);
    // A path that leads to no file falls back to the running program, just like an unset variable.
    environment.insert(QStringLiteral("APPIMAGE"), path(QStringLiteral("gone.AppImage")));
    EXPECT_EQ(AppModel::relaunchProgram(environment), QCoreApplication::applicationFilePath());
    // A relative path is not used either, since what it means depends on the current folder.
    environment.insert(QStringLiteral("APPIMAGE"), QStringLiteral("relative.AppImage"));
    EXPECT_EQ(AppModel::relaunchProgram(environment), QCoreApplication::applicationFilePath());
}

TEST_F(AppModelBackupTest, ARefusedArchiveChangesNothingAndTheServiceRuns)
{
    AppModel &m = startWith({a}, 1);
    AccountRuntime &rt = *m.runtime(a.id);
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("原本的"),
                                          QStringLiteral("inbound")).hasValue());
    const QString hostile = path(QStringLiteral("other.zip"));
    // Plain text under a .zip name: the refusal has to come from the content, not from the file's
    // extension.
    writeFile(hostile, "not a zip at all");
    const auto refused = runCoro(m.restoreBackup(hostile), 30000);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, std::optional<QString>(QStringLiteral("這不是Vorsk的備份檔")));
    EXPECT_TRUE(m.isServiceRunning());
    EXPECT_EQ(texts(rt), QStringList{QStringLiteral("原本的")});
    // Neither a set-aside folder nor an unpacking folder may be left beside the support folder.
    // The Hidden flag is needed because the second pattern starts with a dot, and such folders are
    // not listed without it.
    EXPECT_TRUE(QDir(QFileInfo(support()).absolutePath())
                    .entryList({QStringLiteral("Vorsk-還原前-*"), QStringLiteral(".vorsk-restore-*")},
                               QDir::Dirs | QDir::Hidden)
                    .isEmpty());
}

// When neither the restored data nor the rollback can take the support
// folder's place, there is no data folder to run on: the service stays stopped,
// nothing starts again, and the user is told where the data was set aside.
TEST_F(AppModelBackupTest, AFailedRollbackLeavesTheServiceStoppedAndSaysWhereTheDataIs)
{
    bool relaunched = false;
    AppModelOptions options;
    options.relaunch = [&] { relaunched = true; };
    const QString parent = QFileInfo(support()).absolutePath();
    // Runs inside the restore, after the present data has been moved aside and before the unpacked
    // data takes its place. Each of its two steps blocks one way out: the first the restore, the
    // second the rollback.
    options.restoreBetweenRenames = [&] {
        // The unpacked data goes, and something takes the support folder's place.
        const QStringList unpacked =
            QDir(parent).entryList({QStringLiteral(".vorsk-restore-*")}, QDir::Dirs | QDir::Hidden);
        for (const QString &name : unpacked)
            QDir(parent + u'/' + name).removeRecursively();
        // The file matters as much as the folder: a rename can replace an empty directory but not
        // one with something in it, so the set-aside data cannot move back.
        QDir().mkpath(support());
        writeFile(support() + QStringLiteral("/intruder"), "x");
    };
    AppModel &m = startWith({a}, 1, {}, options);
    ASSERT_TRUE(m.isServiceRunning());
    const QString archive = path(QStringLiteral("backup.zip"));
    // The backup is made without credentials, as this test is about the folders alone.
    const auto exported = runCoro(m.exportBackup(archive, false), 30000);
    ASSERT_TRUE(exported.has_value());
    ASSERT_EQ(*exported, std::nullopt) << exported->value_or(QString()).toStdString();

    const auto before = logSnapshot();
    const auto failed = runCoro(m.restoreBackup(archive), 30000);
    ASSERT_TRUE(failed.has_value());
    ASSERT_TRUE(failed->has_value());
    // The folder's name holds a changing part, so it is found by pattern. Exactly one must exist,
    // and the failure text has to name it.
    const QStringList aside = QDir(parent).entryList({QStringLiteral("Vorsk-還原前-*")}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE((*failed)->contains(aside.first())) << (*failed)->toStdString();
    EXPECT_TRUE(QFileInfo(parent + u'/' + aside.first() + QStringLiteral("/accounts.json")).isFile())
        << "the present data is whole in the set-aside folder";
    EXPECT_FALSE(m.isServiceRunning());
    EXPECT_FALSE(relaunched);
    // The user reads why in Chinese; the system's text is in the log entry only.
    const QString systems = QString::fromLocal8Bit(std::strerror(ENOENT));
    // The unpacked folder is gone, so the move fails with ENOENT. The message carries this
    // program's own wording for that error in brackets.
    EXPECT_TRUE((*failed)->startsWith(QStringLiteral("無法放入備份的資料（") + ErrorText::move(ENOENT) + u'）'))
        << (*failed)->toStdString();
    EXPECT_FALSE((*failed)->contains(systems));
    const QStringList logged = messagesSince(before, QStringLiteral("backup"));
    ASSERT_EQ(logged.size(), 1);
    // The log entry opens with the very text the user gets and then adds the system's wording, so
    // the two can be matched.
    EXPECT_TRUE(logged.first().startsWith(**failed)) << logged.first().toStdString();
    EXPECT_TRUE(logged.first().contains(systems)) << logged.first().toStdString();
}

TEST_F(AppModelBackupTest, TheCsvQuotesEveryFieldDefusesFormulasAndReportsAFailedWrite)
{
    AppModel &m = startWith({a}, 0);
    AccountRuntime &rt = *m.runtime(a.id);
    // One message with a quote, a comma and a line break, the three characters that would split a
    // CSV field if it were not quoted.
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("user"), QStringLiteral("他說\"好\", 然後\n換行"),
                                          QStringLiteral("inbound")).hasValue());
    ASSERT_TRUE(rt.store()->appendMessage(customer, QStringLiteral("staff"), QStringLiteral("=HYPERLINK(\"x\")"),
                                          QStringLiteral("manual")).hasValue());
    rt.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt));
    // The customer has no name here, so the file name uses a general word and the last six
    // characters of the user id, followed by today's date.
    EXPECT_EQ(m.suggestedExportName(customer), QStringLiteral("甲店-對話-顧客 …444444-")
                                                   + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                                                   + QStringLiteral(".csv"));

    const QString file = path(QStringLiteral("out.csv"));
    const std::optional<std::optional<QString>> exported = runCoro(m.exportConversations(std::nullopt, file));
    ASSERT_TRUE(exported.has_value());
    ASSERT_EQ(*exported, std::nullopt);
    const QByteArray bytes = readFile(file);
    // The file starts with the three-byte UTF-8 mark, by which spreadsheet programs recognise the
    // encoding. It is cut off before the text is compared.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_FALSE(text.endsWith(u'\n'));
    EXPECT_TRUE(text.startsWith(QStringLiteral("時間,顧客,LINE userId,角色,內容,來源\n")));
    // Quotes inside a field are doubled, while the comma and the line break stay as they are
    // within the outer quotes. The role "user" is written as 顧客.
    EXPECT_TRUE(text.contains(QStringLiteral(",\"顧客\",\"他說\"\"好\"\", 然後\n換行\",\"inbound\"")))
        << text.toStdString();
    // A leading "=" gets an apostrophe in front, so a spreadsheet shows the text instead of
    // computing it. The role "staff" and the source "manual" also appear in their displayed
    // wording.
    EXPECT_TRUE(text.contains(QStringLiteral(",\"店家\",\"'=HYPERLINK(\"\"x\"\")\",\"店家・Push\""))) << text.toStdString();

    // The snapshot is taken after the successful export, so that export's own log entry is not
    // counted against the failing one.
    const auto before = logSnapshot();
    const std::optional<std::optional<QString>> failed =
        runCoro(m.exportConversations(std::nullopt, path(QStringLiteral("no-such-folder/out.csv"))));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->has_value());
    EXPECT_TRUE(messagesSince(before, QStringLiteral("export")).isEmpty()) << "a failure is not logged as success";

    // A conversation that cannot be read is a failure, not a file of headers.
    ASSERT_TRUE(rt.store()->dbQueue().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE conversation_message RENAME TO moved")); }));
    // With its table renamed, the database is still open but the query for messages fails. The
    // export has to report that and leave no file at the chosen path.
    const QString unread = path(QStringLiteral("unread.csv"));
    const std::optional<std::optional<QString>> refusal = runCoro(m.exportConversations(std::nullopt, unread));
    ASSERT_TRUE(refusal.has_value());
    const std::optional<QString> &refused = *refusal;
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->startsWith(QStringLiteral("無法讀取對話紀錄："))) << refused->toStdString();
    EXPECT_FALSE(QFileInfo::exists(unread));
}

} // namespace
