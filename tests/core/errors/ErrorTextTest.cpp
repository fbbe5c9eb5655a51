/*
 * Checks that the texts ErrorText makes from failures of the LINE, image, model, update, file and
 * database layers are Chinese and do not show the raw text they came from. Most tests build a
 * table of failures or walk a range of codes, pass each result through expectChinese, and then
 * look for a phrase that shows the right case was chosen. The database tests also provoke failures
 * on files in a temporary folder and follow the error from SQLite's code to the message for the
 * user and the detail for the log.
 */
#include "core/errors/ErrorText.h"

#include "core/ai/AIEngine.h"
#include "core/ai/AIError.h"
#include "core/ai/ModelError.h"
#include "core/line/ContentDownloadError.h"
#include "core/line/LineAPIError.h"
#include "core/line/LineFailure.h"
#include "core/line/MediaClient.h"
#include "core/store/DatabaseQueue.h"
#include "core/store/SqlConnection.h"
#include "core/update/UpdateError.h"
#include "core/util/CsvFile.h"

#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace Ostrel;

namespace {

// The Latin words a sentence may hold: names, keys and the tools the user has to
// find by name. Anything else in Latin letters is a raw text that leaked through.
const QStringList allowedWords{
    QStringLiteral("LINE"),     QStringLiteral("Channel"), QStringLiteral("access"),  QStringLiteral("token"),
    QStringLiteral("Developers"), QStringLiteral("Vorsk"),  QStringLiteral("JSON"),    QStringLiteral("schema"),
    QStringLiteral("llama"),    QStringLiteral("cpp"),     QStringLiteral("server"),  QStringLiteral("HTTPS"),
    QStringLiteral("JPEG"),     QStringLiteral("PNG"),     QStringLiteral("cloudflared"), QStringLiteral("GNOME"),
    QStringLiteral("KWallet"),  QStringLiteral("Secret"),  QStringLiteral("Service"), QStringLiteral("proxy"),
    QStringLiteral("local"),    QStringLiteral("share"),
};

// What every text the user reads has to be: Chinese, no foreign word but the
// allowed names, none of the raw text it came from.
void expectChinese(const QString &name, const QString &text, const QString &raw = {})
{
    // The checks below are the same for all callers, so a failure would not tell which text it was
    // about without this trace.
    SCOPED_TRACE(name.toStdString() + ": " + text.toStdString());
    EXPECT_FALSE(text.isEmpty());
    // One Han character is enough to pass here; it is the word check below that catches a text
    // which is only partly translated. The pattern is static so that it is compiled once and not
    // for each text.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    EXPECT_TRUE(text.contains(han));
    // Takes runs of Latin letters, so "Channel access token" is looked up as three words and the
    // 418 in a status text is not looked at. The lookup is case-sensitive: "Token" would be
    // reported although "token" is allowed.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        EXPECT_TRUE(allowedWords.contains(found)) << "foreign word: " << found.toStdString();
    }
    // QString::contains is true for an empty argument, so without this condition every caller that
    // gives no raw text would fail.
    if (!raw.isEmpty()) {
        EXPECT_FALSE(text.contains(raw)) << "raw text shown";
    }
}

// One case of the big table. The sentence is worked out while the table is being built, so a Row
// holds a finished result and the loop over the rows only judges it. A row may leave out raw; the
// word check still applies to it.
struct Row
{
    QString name;
    QString sentence;
    QString mustSay; // a part of the sentence the case is about
    QString raw{};   // the text the sentence must not show
};

// Serves both as the message put into the error and as the raw text that must not come out again,
// so the two cannot drift apart.
const QString unauthorized =
    QStringLiteral("Authentication failed. Confirm that the access token in the authorization header is valid.");

// Builds the client's error with as little as a status. The default message is English on purpose
// of the checks: if ErrorText passed it through, expectChinese would report its words even in a
// row that names no raw text.
LineAPIError api(int status, QString message = QStringLiteral("Something went wrong"), QString body = {})
{
    return LineAPIError{status, std::move(message), std::move(body)};
}

} // namespace

// Rows with the same status but different phrases show that the status alone does not decide.
// Status 0 is a token that was not set or an answer that lacks a field, and 429 is either a rate
// limit or a used-up monthly quota; there only the message differs. A change to the wording of
// those messages can therefore change which sentence the user gets.
TEST(ErrorText, EveryFailureOfTheClientsReadsAsAChineseSentence)
{
    // This message has a Chinese lead and an English tail. Rows that use it name only the tail as
    // raw text, because that is the part that must not reach the user.
    const QString hostNotFound = QStringLiteral("網路錯誤：Host not found");
    // The same error can read differently by entry point: a 404 is an object that was not found in
    // ErrorText::line, but figures that are not available yet in ErrorText::insights. Model
    // failures come in twice, once as ModelError and once as the AIError that AIEngine::map or a
    // factory gives, and kinds present in both forms expect the same phrase.
    const Row rows[] = {
        // The LINE Messaging API client.
        {QStringLiteral("no network"), ErrorText::line(api(-1, hostNotFound)),
         QStringLiteral("無法連上 LINE，請確認這台電腦可以上網"), QStringLiteral("Host not found")},
        {QStringLiteral("aborted"), ErrorText::line(api(-1, QStringLiteral("連線已中止"))), QStringLiteral("無法連上 LINE")},
        {QStringLiteral("not HTTP"), ErrorText::line(api(-1, QStringLiteral("非 HTTP 回應"))), QStringLiteral("無法辨識")},
        {QStringLiteral("no token"), ErrorText::line(api(0, QStringLiteral("尚未設定 Channel Access Token"))),
         QStringLiteral("還沒有設定 Channel access token")},
        {QStringLiteral("answer lacks a field"), ErrorText::line(api(0, QStringLiteral("LINE 沒有回傳選單編號"))),
         QStringLiteral("少了需要的資料")},
        {QStringLiteral("400"), ErrorText::line(api(400, QStringLiteral("The request body has 1 error(s)"))),
         QStringLiteral("不接受這個要求的內容"), QStringLiteral("request body")},
        {QStringLiteral("400 reply token"),
         ErrorText::line(api(400, QStringLiteral("Invalid reply token"), QStringLiteral(R"({"message":"Invalid reply token"})"))),
         QStringLiteral("回覆的時限已過")},
        {QStringLiteral("401"), ErrorText::line(api(401, unauthorized)), QStringLiteral("重新發行 token"), unauthorized},
        {QStringLiteral("403"), ErrorText::line(api(403, QStringLiteral("Access to this API is not available"))),
         QStringLiteral("沒有使用這項功能的權限")},
        {QStringLiteral("404"), ErrorText::line(api(404, QStringLiteral("Not found"))), QStringLiteral("找不到要處理的對象")},
        {QStringLiteral("408"), ErrorText::line(api(408)), QStringLiteral("太久沒有回應")},
        {QStringLiteral("409"), ErrorText::line(api(409, QStringLiteral("The retry key is already accepted"))),
         QStringLiteral("不會重複送出")},
        {QStringLiteral("413"), ErrorText::line(api(413)), QStringLiteral("內容太大")},
        {QStringLiteral("415"), ErrorText::line(api(415)), QStringLiteral("檔案格式")},
        {QStringLiteral("429 rate"), ErrorText::line(api(429, QStringLiteral("Too Many Requests"))), QStringLiteral("等一分鐘")},
        {QStringLiteral("429 quota"), ErrorText::line(api(429, QStringLiteral("You have reached your monthly limit."))),
         QStringLiteral("則數已經用完")},
        {QStringLiteral("500"), ErrorText::line(api(500, QStringLiteral("Internal Server Error"))),
         QStringLiteral("LINE 的伺服器暫時出了問題")},
        {QStringLiteral("503"), ErrorText::line(api(503)), QStringLiteral("LINE 的伺服器暫時出了問題")},
        {QStringLiteral("other status"), ErrorText::line(api(418, QStringLiteral("I'm a teapot"))), QStringLiteral("代碼 418"),
         QStringLiteral("teapot")},
        {QStringLiteral("failure: refusal"), ErrorText::line(LineFailure(api(401, unauthorized))),
         QStringLiteral("重新發行 token")},
        {QStringLiteral("failure: unreadable answer"), ErrorText::line(LineFailure(LineDecodingError{QStringLiteral("bot info")})),
         QStringLiteral("看不懂 LINE 的回應"), QStringLiteral("bot info")},
        {QStringLiteral("content: request"),
         ErrorText::line(ContentDownloadError{ContentDownloadError::Reason::Request, api(-1, hostNotFound), {}}),
         QStringLiteral("無法連上 LINE")},
        {QStringLiteral("content: too large"),
         ErrorText::line(ContentDownloadError{ContentDownloadError::Reason::TooLarge, std::nullopt, {}}),
         QStringLiteral("大小上限")},
        {QStringLiteral("content: storage"),
         ErrorText::line(ContentDownloadError{ContentDownloadError::Reason::Storage, std::nullopt,
                                              QStringLiteral("No space left on device")}),
         QStringLiteral("無法寫入磁碟"), QStringLiteral("No space")},
        // LINE's statistics: what any request of LINE's reads as, but for a
        // period or a message LINE has no figures for and an unreadable answer.
        {QStringLiteral("insights: no network"), ErrorText::insights(api(-1, hostNotFound)),
         QStringLiteral("無法連上 LINE"), QStringLiteral("Host not found")},
        {QStringLiteral("insights: 401"), ErrorText::insights(api(401, unauthorized)), QStringLiteral("重新發行 token"),
         unauthorized},
        {QStringLiteral("insights: 403"), ErrorText::insights(api(403, QStringLiteral("Access to this API is not available"))),
         QStringLiteral("沒有使用這項功能的權限"), QStringLiteral("not available")},
        {QStringLiteral("insights: 429"), ErrorText::insights(api(429, QStringLiteral("Too Many Requests"))),
         QStringLiteral("等一分鐘")},
        {QStringLiteral("insights: 500"), ErrorText::insights(api(500, QStringLiteral("boom"))),
         QStringLiteral("LINE 的伺服器暫時出了問題"), QStringLiteral("boom")},
        {QStringLiteral("insights: 400 not counted yet"),
         ErrorText::insights(api(400, QStringLiteral("Invalid date"))), QStringLiteral("暫時無法提供這段期間的統計資料"),
         QStringLiteral("Invalid date")},
        {QStringLiteral("insights: 404 not counted yet"), ErrorText::insights(api(404, QStringLiteral("Not found"))),
         QStringLiteral("暫時無法提供這段期間的統計資料")},
        {QStringLiteral("insights: unreadable answer"),
         ErrorText::insights(LineFailure(LineDecodingError{QStringLiteral("follower stats")})),
         QStringLiteral("統計資料讀不懂"), QStringLiteral("follower")},
        // The image-hosting client.
        {QStringLiteral("media: network"),
         ErrorText::media(MediaError{QStringLiteral("network"), QStringLiteral("連不到圖片服務：Connection refused")}),
         QStringLiteral("無法連上圖片服務"), QStringLiteral("refused")},
        {QStringLiteral("media: bad answer"),
         ErrorText::media(MediaError{QStringLiteral("bad_response"), QStringLiteral("圖片服務回應格式不正確")}),
         QStringLiteral("看不懂圖片服務的回應")},
        {QStringLiteral("media: 403"), ErrorText::media(MediaError{QStringLiteral("http_403"), QStringLiteral("Forbidden")}),
         QStringLiteral("不接受這台電腦的憑證"), QStringLiteral("Forbidden")},
        {QStringLiteral("media: 413"), ErrorText::media(MediaError{QStringLiteral("http_413"), QStringLiteral("Too large")}),
         QStringLiteral("圖片太大")},
        {QStringLiteral("media: 502"), ErrorText::media(MediaError{QStringLiteral("http_502"), QStringLiteral("Bad Gateway")}),
         QStringLiteral("暫時出了問題"), QStringLiteral("Gateway")},
        {QStringLiteral("media: 400"), ErrorText::media(MediaError{QStringLiteral("http_400"), QStringLiteral("Bad Request")}),
         QStringLiteral("沒有接受這個要求"), QStringLiteral("Bad Request")},
        {QStringLiteral("media: the service's own code"),
         ErrorText::media(MediaError{QStringLiteral("quota_full"), QStringLiteral("圖片空間已滿，請刪除用不到的圖片。")}),
         QStringLiteral("圖片空間已滿")},
        // The language-model layer.
        {QStringLiteral("model: context"), ErrorText::model(ModelError{ModelError::Kind::ContextSizeExceeded, {}}),
         QStringLiteral("太長")},
        {QStringLiteral("model: unavailable"),
         ErrorText::model(ModelError{ModelError::Kind::AssetsUnavailable, QStringLiteral("無法連線到模型伺服器：Connection refused")}),
         QStringLiteral("連不上本機模型伺服器"), QStringLiteral("Connection refused")},
        {QStringLiteral("model: guardrail"), ErrorText::model(ModelError{ModelError::Kind::GuardrailViolation, {}}),
         QStringLiteral("安全機制")},
        {QStringLiteral("model: guide"), ErrorText::model(ModelError{ModelError::Kind::UnsupportedGuide, {}}),
         QStringLiteral("不支援指定回答格式")},
        {QStringLiteral("model: decoding"),
         ErrorText::model(ModelError{ModelError::Kind::DecodingFailure, QStringLiteral("模型輸出不符合格式：$.answer missing")}),
         QStringLiteral("回答格式不正確"), QStringLiteral("missing")},
        {QStringLiteral("model: rate"), ErrorText::model(ModelError{ModelError::Kind::RateLimited, {}}), QStringLiteral("忙不過來")},
        {QStringLiteral("model: refusal"),
         ErrorText::model(ModelError{ModelError::Kind::Refusal, QStringLiteral("模型拒絕回答：I can't help")}),
         QStringLiteral("拒絕回答"), QStringLiteral("help")},
        {QStringLiteral("model: timeout"), ErrorText::model(ModelError{ModelError::Kind::Timeout, {}}), QStringLiteral("太久沒有回答")},
        {QStringLiteral("model: cancelled"), ErrorText::model(ModelError{ModelError::Kind::Cancelled, {}}),
         QStringLiteral("太久沒有回答")},
        {QStringLiteral("model: other"),
         ErrorText::model(ModelError{ModelError::Kind::Other, QStringLiteral("模型伺服器回應 HTTP 500：CUDA out of memory")}),
         QStringLiteral("模型伺服器發生錯誤"), QStringLiteral("CUDA")},
        {QStringLiteral("engine: not configured"),
         ErrorText::model(AIError::unavailable(QString::fromUtf16(AIEngine::reasonNotConfigured))),
         QString::fromUtf16(AIEngine::reasonNotConfigured)},
        {QStringLiteral("engine: not reachable"),
         ErrorText::model(AIError::unavailable(QString::fromUtf16(AIEngine::reasonNotReachable))),
         QString::fromUtf16(AIEngine::reasonNotReachable)},
        {QStringLiteral("engine: not ready"), ErrorText::model(AIError::unavailable(QString::fromUtf16(AIEngine::reasonModelNotReady))),
         QString::fromUtf16(AIEngine::reasonModelNotReady)},
        {QStringLiteral("engine: assets"), ErrorText::model(AIEngine::map(ModelError{ModelError::Kind::AssetsUnavailable, {}})),
         QStringLiteral("連不上本機模型伺服器")},
        {QStringLiteral("engine: timeout"), ErrorText::model(AIError::timeout()), QStringLiteral("太久沒有回答")},
        {QStringLiteral("engine: context"), ErrorText::model(AIError::contextExceeded()), QStringLiteral("太長")},
        {QStringLiteral("engine: refused"), ErrorText::model(AIError::refused()), QStringLiteral("拒絕回答")},
        {QStringLiteral("engine: guardrail"), ErrorText::model(AIError::guardrail()), QStringLiteral("安全機制")},
        {QStringLiteral("engine: language"), ErrorText::model(AIError::unsupportedLanguage()), QStringLiteral("繁體中文")},
        {QStringLiteral("engine: guide"), ErrorText::model(AIEngine::map(ModelError{ModelError::Kind::UnsupportedGuide, {}})),
         QStringLiteral("不支援指定回答格式")},
        {QStringLiteral("engine: decoding"), ErrorText::model(AIEngine::map(ModelError{ModelError::Kind::DecodingFailure, {}})),
         QStringLiteral("回答格式不正確")},
        {QStringLiteral("engine: rate"), ErrorText::model(AIEngine::map(ModelError{ModelError::Kind::RateLimited, {}})),
         QStringLiteral("忙不過來")},
        {QStringLiteral("engine: other"),
         ErrorText::model(AIEngine::map(ModelError{ModelError::Kind::Other, QStringLiteral("upstream connect error")})),
         QStringLiteral("模型伺服器發生錯誤"), QStringLiteral("upstream")},
        // The tunnel and the keyring.
        {QStringLiteral("keyring missing"), ErrorText::keychain(true), QStringLiteral("找不到桌面的金鑰圈服務")},
        {QStringLiteral("keyring refused"), ErrorText::keychain(false), QStringLiteral("金鑰圈已解鎖")},
    };
    // All rows are judged even when one fails, since the checks are EXPECT and not ASSERT; one run
    // lists each sentence that needs work.
    for (const Row &row : rows) {
        expectChinese(row.name, row.sentence, row.raw);
        // This ties a row to its case, as a general apology in Chinese would pass expectChinese.
        // Rows may share a phrase: a cancelled model request and one that timed out both expect
        // the text about waiting too long.
        EXPECT_TRUE(row.sentence.contains(row.mustSay)) << row.name.toStdString() << ": " << row.sentence.toStdString();
        // These texts are shown on their own and so must end with a full stop. The clauses from
        // ErrorText::network, move and file are not held to this.
        EXPECT_TRUE(row.sentence.endsWith(u'。')) << row.name.toStdString() << ": a whole sentence";
    }
}

TEST(ErrorText, EveryNetworkAndProcessFailureHasAChineseReason)
{
    // Every value Qt can give, so a new one cannot fall through to English.
    const QMetaEnum networkErrors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    // An enum that came back without keys would let the loop pass with nothing tested, so the test
    // stops here instead.
    ASSERT_GT(networkErrors.keyCount(), 20);
    // The walk takes in NoError as well, so even the value for no failure has to give a text that
    // is not empty.
    for (int i = 0; i < networkErrors.keyCount(); ++i) {
        const auto error = QNetworkReply::NetworkError(networkErrors.value(i));
        // No full stop is asked for, because the reason is also used as the tail of a longer text,
        // as the update error below does after its colon.
        expectChinese(QString::fromLatin1(networkErrors.key(i)), ErrorText::network(error));
    }
    // The walk would be content with one general reason for all values. These two lines make sure
    // that an unknown host and a failed TLS handshake are told apart from the rest.
    EXPECT_TRUE(ErrorText::network(QNetworkReply::HostNotFoundError).contains(QStringLiteral("找不到伺服器")));
    EXPECT_TRUE(ErrorText::network(QNetworkReply::SslHandshakeFailedError).contains(QStringLiteral("安全連線")));

    // Unlike the network errors, these values are listed by hand, so a value added to the enum is
    // not tested until it is added here.
    for (const auto error : {QProcess::FailedToStart, QProcess::Crashed, QProcess::Timedout, QProcess::ReadError,
                             QProcess::WriteError, QProcess::UnknownError})
        expectChinese(QStringLiteral("process %1").arg(int(error)), ErrorText::tunnelLaunch(error));
    // A program that did not start is most often a matter of its path, so the text has to point
    // the user to that setting by name.
    EXPECT_TRUE(ErrorText::tunnelLaunch(QProcess::FailedToStart).contains(QStringLiteral("cloudflared 路徑")));

    // The first member is the text for the user, already joined from a lead and a network reason;
    // the second is the raw text, which must show up in logText but not in ErrorText::update.
    const UpdateError update{QStringLiteral("連不到更新伺服器：") + ErrorText::network(QNetworkReply::HostNotFoundError),
                             QStringLiteral("Host updates.example not found")};
    expectChinese(QStringLiteral("update"), ErrorText::update(update), QStringLiteral("not found"));
    EXPECT_TRUE(update.logText().contains(QStringLiteral("Host updates.example not found"))) << "the log keeps the raw text";
}

TEST(ErrorText, EverySqliteResultCodeReadsAsAChineseSentence)
{
    // SQLite's primary error codes run from SQLITE_ERROR, 1, to SQLITE_WARNING, 28. SQLITE_OK,
    // SQLITE_ROW and SQLITE_DONE lie outside this range and are no failures, so they are not asked
    // about.
    for (int code = SQLITE_ERROR; code <= SQLITE_WARNING; ++code) {
        const QString sentence = ErrorText::store(code);
        expectChinese(QStringLiteral("sqlite %1").arg(code), sentence);
        EXPECT_TRUE(sentence.endsWith(u'。')) << code;
    }
    // Extended codes are mixed in because they keep the primary code in their low byte:
    // SQLITE_READONLY_DBMOVED is 1032, and 1032 & 0xff is 8, SQLITE_READONLY. A lookup by the
    // whole number would miss it and lose the specific reason.
    const std::pair<int, QString> named[] = {
        {SQLITE_FULL, QStringLiteral("磁碟空間已滿")},
        {SQLITE_READONLY, QStringLiteral("只能讀、不能寫")},
        {SQLITE_READONLY_DBMOVED, QStringLiteral("只能讀、不能寫")},
        {SQLITE_BUSY, QStringLiteral("使用中")},
        {SQLITE_LOCKED, QStringLiteral("使用中")},
        {SQLITE_CORRUPT, QStringLiteral("已損壞")},
        {SQLITE_NOTADB, QStringLiteral("已損壞")},
        {SQLITE_IOERR_FSYNC, QStringLiteral("讀寫磁碟時發生錯誤")},
        {SQLITE_CANTOPEN, QStringLiteral("無法開啟資料庫檔案")},
        {SQLITE_CONSTRAINT_UNIQUE, QStringLiteral("衝突")},
    };
    for (const auto &[code, words] : named)
        EXPECT_TRUE(ErrorText::store(code).contains(words)) << code << ": " << ErrorText::store(code).toStdString();
}

TEST(ErrorText, AFailedReadSaysTheDataCouldNotBeReadNotThatItWasNotSaved)
{
    // Belongs to the sentences for a failed write. After a failed read it would make the user
    // think that data was lost, although nothing was being saved.
    const QString notSaved = QStringLiteral("沒有存進去");
    for (int code = SQLITE_ERROR; code <= SQLITE_WARNING; ++code) {
        const QString sentence = ErrorText::store(code, ErrorText::StoreAccess::Read);
        expectChinese(QStringLiteral("sqlite read %1").arg(code), sentence);
        EXPECT_TRUE(sentence.endsWith(u'。')) << code;
        EXPECT_FALSE(sentence.contains(notSaved)) << code << ": " << sentence.toStdString();
        // Wider than the check before it: the shorter phrase is part of the longer one, so this
        // also catches a differently worded remark about saving.
        EXPECT_FALSE(sentence.contains(QStringLiteral("存進"))) << code << ": " << sentence.toStdString();
    }
    // Where the write's sentence says what became of the data, the read's says it could not be read.
    for (const int code : {SQLITE_ERROR, SQLITE_FULL, SQLITE_READONLY, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_IOERR_READ,
                           SQLITE_NOMEM, SQLITE_ABORT, SQLITE_INTERRUPT, SQLITE_CONSTRAINT_UNIQUE}) {
        // The listed codes must both say that the data could not be read and differ from the
        // write's sentence. Codes that are not listed, such as SQLITE_CORRUPT, may read the same
        // for both.
        const QString sentence = ErrorText::store(code, ErrorText::StoreAccess::Read);
        EXPECT_TRUE(sentence.contains(QStringLiteral("讀不出來"))) << code << ": " << sentence.toStdString();
        EXPECT_NE(sentence, ErrorText::store(code)) << code;
    }
    // The read wording must not push out the cause: a busy database still has to be named as in
    // use.
    EXPECT_TRUE(ErrorText::store(SQLITE_BUSY, ErrorText::StoreAccess::Read).contains(QStringLiteral("使用中")));
    // Write is the default access, so a caller on the read path has to pass Read explicitly or it
    // gets the sentence about saving.
    EXPECT_EQ(ErrorText::store(SQLITE_BUSY, ErrorText::StoreAccess::Write), ErrorText::store(SQLITE_BUSY));
}

TEST(ErrorText, TheStoresReadsAndWritesNameWhatTheirFailureDid)
{
    // Declared first and so destroyed last: the folder is deleted only after the opened queue has
    // gone out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto opened = DatabaseQueue::open(dir.filePath(QStringLiteral("account.db")));
    // Has to stop the test, because the next line dereferences the result, which holds no queue
    // when opening failed.
    ASSERT_TRUE(opened) << opened.error().logText().toStdString();
    DatabaseQueue &queue = **opened;
    // The same failing statement, once read and once written.
    const auto failing = [](SqlConnection &db) { db.execute(QStringLiteral("SELECT answer FROM no_such_table")); };
    // The work throws on the unknown table, and the queue turns the exception into a failed
    // result. That is why both calls can be looked at afterwards without a try block.
    const DatabaseResult read = queue.read(failing);
    const DatabaseResult written = queue.write(failing);
    ASSERT_FALSE(read.hasValue());
    ASSERT_FALSE(written.hasValue());
    EXPECT_EQ(read.error().code, SQLITE_ERROR);
    // The whole sentence is compared, not just a phrase, which proves that the queue itself passes
    // Read on to ErrorText.
    EXPECT_EQ(read.error().message, ErrorText::store(SQLITE_ERROR, ErrorText::StoreAccess::Read));
    EXPECT_TRUE(read.error().message.contains(QStringLiteral("讀不出來"))) << read.error().message.toStdString();
    // Only the message depends on the kind of access. The detail is SQLite's text about the same
    // statement, so it has to be equal for both.
    EXPECT_EQ(read.error().detail, written.error().detail) << "SQLite's own text is kept for the log";
    EXPECT_FALSE(read.error().detail.isEmpty());
    EXPECT_EQ(written.error().message, ErrorText::store(SQLITE_ERROR));

    // A read's failure that carries a sentence of its own keeps it.
    const DatabaseError own{SQLITE_ABORT, QStringLiteral("處理器已關閉，沒有讀取。"), QString()};
    // Code and message are compared together with the detail. If the queue rebuilt the message
    // from the code alone, the thrown sentence would be replaced by the general one for a read
    // that ended with SQLITE_ABORT.
    const DatabaseResult refused = queue.read([&](SqlConnection &) { throw SqlException(own); });
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error(), own);
}

namespace {

// The failure a piece of work on a real database file ends with.
std::optional<DatabaseError> failureOf(const std::function<void()> &work)
{
    // The first SqlException ends the work, so later statements of the same block do not run.
    // Other exceptions pass through to the test framework. An empty result means that nothing
    // failed, which callers must treat as a case that did not come about.
    try {
        work();
    } catch (const SqlException &e) {
        return e.error();
    }
    return std::nullopt;
}

} // namespace

// The cases share one file and one connection, so their order matters: a setting made for one
// stays in force for the next unless it is undone.
TEST(ErrorText, AFailingDatabaseFileGivesTheSentenceAndKeepsSqlitesTextForTheLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("account.db"));
    auto opened = SqlConnection::open(path);
    ASSERT_TRUE(opened) << opened.error().logText().toStdString();
    SqlConnection &db = **opened;
    // Created before any limit is set, so that the inserts below fail for the reason under test
    // and not because the table is unknown.
    db.execute(QStringLiteral("CREATE TABLE faq (answer TEXT)"));

    // Full: the file may not grow past the pages it has.
    const auto full = failureOf([&] {
        // The cap makes SQLite report a full database without a full disk. It holds for this
        // connection and is not lifted afterwards.
        db.execute(QStringLiteral("PRAGMA max_page_count = 3"));
        // A row of 2000 of these characters takes about 6000 bytes in UTF-8. The 200 rows would
        // need some 1.2 million bytes, more than three pages hold even at SQLite's largest page
        // size of 65536 bytes, so an insert fails well before the loop ends.
        for (int i = 0; i < 200; ++i)
            db.prepare(QStringLiteral("INSERT INTO faq VALUES (?)")).bind(QString(2000, u'滿')).run();
    });
    // Read-only: the connection may not write.
    const auto readOnly = failureOf([&] {
        // Makes SQLite refuse writes on this connection with SQLITE_READONLY, without touching the
        // file's permissions, which would not stop a test run as root.
        db.execute(QStringLiteral("PRAGMA query_only = ON"));
        db.execute(QStringLiteral("INSERT INTO faq VALUES ('x')"));
    });
    // Left on, this setting would make the next case fail as read-only instead of locked.
    db.execute(QStringLiteral("PRAGMA query_only = OFF"));
    // Locked: another connection holds the write lock (this one waits for nobody).
    auto other = SqlConnection::open(path);
    // A null or failed connection would be dereferenced right below, so the test cannot go on
    // without it.
    ASSERT_TRUE(other);
    (*other)->execute(QStringLiteral("PRAGMA max_page_count = 100000"));
    (*other)->execute(QStringLiteral("BEGIN EXCLUSIVE"));
    // Runs while the other connection still holds its exclusive transaction; the ROLLBACK must
    // come after it. The page cap still set here plays no part, since the insert cannot get the
    // lock in the first place.
    const auto locked = failureOf([&] { db.execute(QStringLiteral("INSERT INTO faq VALUES ('x')")); });
    (*other)->execute(QStringLiteral("ROLLBACK"));
    // Corrupt: a file that is no database at all.
    const QString brokenPath = dir.filePath(QStringLiteral("broken.db"));
    {
        // The inner block closes the file on leaving it, which writes out Qt's buffer. Only then
        // does SQLite open the path and find all the bytes.
        QFile broken(brokenPath);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The content must not be empty: SQLite takes a file of zero bytes for a new database and
        // would report no error. These bytes lack the header it expects, which gives
        // SQLITE_NOTADB.
        broken.write(QByteArray(8192, 'x'));
    }
    std::optional<DatabaseError> corrupt;
    // SQLite looks at a file's content only when it first has to read it, so the failure may come
    // from open or from the first query, depending on what open already runs. The test accepts
    // either and keeps the error from where it happened.
    auto brokenDb = SqlConnection::open(brokenPath);
    if (!brokenDb)
        corrupt = brokenDb.error();
    else
        corrupt = failureOf([&] { (*brokenDb)->execute(QStringLiteral("SELECT count(*) FROM sqlite_master")); });

    // Each entry holds the name, the error that was caught, the expected primary code and the
    // phrase for the user.
    const std::tuple<const char *, std::optional<DatabaseError>, int, QString> cases[] = {
        {"full", full, SQLITE_FULL, QStringLiteral("磁碟空間已滿")},
        {"read-only", readOnly, SQLITE_READONLY, QStringLiteral("只能讀、不能寫")},
        {"locked", locked, SQLITE_BUSY, QStringLiteral("使用中")},
        {"corrupt", corrupt, SQLITE_NOTADB, QStringLiteral("已損壞")},
    };
    for (const auto &[name, error, code, words] : cases) {
        SCOPED_TRACE(name);
        // An empty error means that the failure could not be provoked; the checks below would then
        // read from nothing.
        ASSERT_TRUE(error.has_value());
        // The error may carry an extended code, so only the low byte is compared:
        // SQLITE_BUSY_SNAPSHOT, 517, would count as SQLITE_BUSY, 5.
        EXPECT_EQ(error->code & 0xff, code);
        // Compared with the default wording in all four cases, even the corrupt file, whose
        // failing statement is a read.
        EXPECT_EQ(error->message, ErrorText::store(code));
        EXPECT_TRUE(error->message.contains(words));
        // Here the raw text is the one SQLite really gave for this failure, not a sample written
        // into the test.
        expectChinese(QString::fromLatin1(name), error->message, error->detail);
        EXPECT_FALSE(error->detail.isEmpty()) << "SQLite's own text is kept";
        // What is kept from the user has to be found in the log, or the cause could not be traced
        // later.
        EXPECT_TRUE(error->logText().contains(error->detail));
    }
}

TEST(ErrorText, EveryFailedMoveOfAFolderHasAChineseReason)
{
    // The reasons rename(2) gives, and one it does not: each a Chinese clause,
    // never the system's English text.
    const int codes[] = {EACCES, EPERM,  EBUSY,  ETXTBSY, ENOSPC,       EDQUOT, EROFS, EXDEV,
                         ENOENT, ENOTDIR, EEXIST, ENOTEMPTY, ENAMETOOLONG, ELOOP,  EIO,   EINVAL,
                         EMLINK, EFAULT, 0};
    // Collects the different clauses, since the checks in the loop would also pass if all codes
    // gave the same one.
    QSet<QString> distinct;
    for (const int code : codes) {
        const QString clause = ErrorText::move(code);
        // The system's own text for the code serves as the raw text, so the table needs no English
        // copies of it.
        expectChinese(QStringLiteral("errno %1").arg(code), clause, QString::fromLocal8Bit(std::strerror(code)));
        distinct.insert(clause);
    }
    // Codes may share a clause, but not too many: if 11 of the 19 fell to one general reason, at
    // most 9 different clauses would be left and the test would fail.
    EXPECT_GE(distinct.size(), 10) << "the common reasons are told apart";
    EXPECT_TRUE(ErrorText::move(ENOSPC).contains(QStringLiteral("磁碟空間不足")));
    EXPECT_TRUE(ErrorText::move(EACCES).contains(QStringLiteral("權限")));
    EXPECT_TRUE(ErrorText::move(EBUSY).contains(QStringLiteral("使用中")));
}

TEST(ErrorText, EveryFileFailureHasAChineseReason)
{
    // Walks the enum by number, from 0 to 14 without a gap. NoError is included and needs a text
    // too.
    for (int value = QFileDevice::NoError; value <= QFileDevice::CopyError; ++value)
        expectChinese(QStringLiteral("file error %1").arg(value), ErrorText::file(QFileDevice::FileError(value)));

    // A full disk, as the kernel reports it: Qt's "No space left on device" never shows.
    QFile full(QStringLiteral("/dev/full"));
    // On Linux each write to this device fails as if the disk were full; where it cannot be
    // opened, the check is skipped. Unbuffered sends the write to the kernel at once, while a
    // buffered one would report success and fail only on a later flush. Append keeps WriteOnly
    // from also asking for truncation.
    if (full.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        EXPECT_EQ(full.write(QByteArray(4096, 'x')), -1);
        // Qt reports the full disk as ResourceError and not as WriteError, so the clause about
        // disk space has to belong to that value.
        EXPECT_EQ(full.error(), QFileDevice::ResourceError) << full.errorString().toStdString();
        EXPECT_TRUE(ErrorText::file(full.error()).contains(QStringLiteral("磁碟空間不足")));
    }

    // An export into a folder that is not there: the sentence, not Qt's text.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder "missing" is not created, so the file cannot be opened. CsvFile::write returns
    // the text for the user on failure and an empty optional otherwise.
    const std::optional<QString> failed =
        CsvFile::write(dir.filePath(QStringLiteral("missing/quotes.csv")), {QStringLiteral("\"a\"")});
    ASSERT_TRUE(failed.has_value());
    expectChinese(QStringLiteral("export"), *failed, QStringLiteral("No such file"));
    // The result is a lead naming what failed, followed by the reason after the colon;
    // expectChinese above has checked that the reason is not Qt's English text.
    EXPECT_TRUE(failed->startsWith(QStringLiteral("無法寫入檔案："))) << failed->toStdString();
}
