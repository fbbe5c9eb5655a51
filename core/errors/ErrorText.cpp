#include "core/errors/ErrorText.h"

#include "core/ai/AIEngine.h"
#include "core/ai/AIError.h"
#include "core/ai/ModelError.h"
#include "core/line/ContentDownloadError.h"
#include "core/line/LineAPIError.h"
#include "core/line/LineFailure.h"
#include "core/line/MediaClient.h"
#include "core/store/DatabaseError.h"
#include "core/tunnel/TunnelState.h"
#include "core/update/UpdateError.h"

#include <sqlite3.h>

#include <cerrno>

namespace Ostrel::ErrorText {

namespace {

// Where the user finds the raw text when the sentence is not enough.
const QString seeLog = QStringLiteral("詳細原因記在總覽的系統日誌中。");

QString lineNetwork()
{
    return QStringLiteral("無法連上 LINE，請確認這台電腦可以上網，再試一次。");
}

} // namespace

QString network(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return QStringLiteral("連線中斷");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("對方拒絕連線");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("對方中途關閉了連線");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到伺服器，可能沒有網路或網址不正確");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("等候回應逾時");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("連線已取消或逾時");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("無法建立安全連線（HTTPS 憑證有問題）");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("網路暫時無法使用");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("轉址次數過多");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("伺服器要求轉到不安全的網址，已停止");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("代理伺服器（proxy）無法使用，請檢查系統的代理設定");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("伺服器拒絕存取");
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError:
        return QStringLiteral("伺服器上找不到這個檔案");
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::UnknownContentError:
        return QStringLiteral("伺服器不接受這個要求");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("伺服器的回應不符合規格");
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return QStringLiteral("伺服器暫時出了問題");
    case QNetworkReply::UnknownNetworkError:
        break;
    }
    return QStringLiteral("網路連線發生錯誤");
}

QString line(const LineAPIError &error)
{
    const int status = error.statusCode;
    if (status < 0) {
        if (error.message.startsWith(u"非 HTTP"))
            return QStringLiteral("LINE 的回應無法辨識，可能是網路被攔截或代理伺服器有問題，請稍後再試一次。");
        return lineNetwork();
    }
    if (status == 0) {
        if (error.message.contains(u"Channel Access Token"))
            return QStringLiteral("還沒有設定 Channel access token，請到「LINE 連線」頁貼上 LINE Developers 後台的 token。");
        return QStringLiteral("LINE 的回應少了需要的資料，請稍後再試一次。");
    }
    if (error.isAlreadyAccepted())
        return QStringLiteral("LINE 已經收過這個要求，不會重複送出。");
    if (error.isQuotaExceeded())
        return QStringLiteral("這個月可以發送的訊息則數已經用完，下個月會重新計算；急用可到 LINE 官方帳號後台升級方案。");
    if (error.isInvalidReplyToken())
        return QStringLiteral("回覆的時限已過，LINE 不接受這次回覆，請改用主動推播。");
    switch (status) {
    case 400:
        return QStringLiteral("LINE 不接受這個要求的內容，請檢查填寫的內容後再試一次。");
    case 401:
        return QStringLiteral("LINE 不接受這組 Channel access token，請到 LINE Developers 後台重新發行 token 後貼上。");
    case 403:
        return QStringLiteral("這個 LINE 官方帳號沒有使用這項功能的權限，請到 LINE 官方帳號後台確認方案與設定。");
    case 404:
        return QStringLiteral("LINE 找不到要處理的對象，可能已被刪除，請重新整理後再試一次。");
    case 408:
        return QStringLiteral("LINE 太久沒有回應，請稍後再試一次。");
    case 413:
        return QStringLiteral("內容太大，LINE 不接受，請縮小檔案或縮短內容後再試一次。");
    case 415:
        return QStringLiteral("LINE 不接受這種檔案格式，請換成 JPEG 或 PNG 後再試一次。");
    case 429:
        return QStringLiteral("短時間內送出太多要求，LINE 暫時擋下，請等一分鐘後再試一次。");
    default:
        break;
    }
    if (status >= 500)
        return QStringLiteral("LINE 的伺服器暫時出了問題，請稍後再試一次。");
    return QStringLiteral("LINE 沒有接受這個要求（代碼 %1），請稍後再試一次；").arg(status) + seeLog;
}

QString line(const LineFailure &failure)
{
    if (const LineAPIError *api = failure.apiError())
        return line(*api);
    return QStringLiteral("看不懂 LINE 的回應，請稍後再試一次；若一直發生，請更新 Vorsk 到最新版本。");
}

QString insights(const LineFailure &failure)
{
    const LineAPIError *api = failure.apiError();
    if (!api)
        return QStringLiteral("LINE 回傳的統計資料讀不懂，請稍後再試一次；若一直發生，請更新 Vorsk 到最新版本。");
    // LINE answers a day or a message whose figures it has not counted yet
    // with 400 or 404: nothing the user filled in, nothing deleted.
    if (api->statusCode == 400 || api->statusCode == 404)
        return QStringLiteral("LINE 暫時無法提供這段期間的統計資料，請稍後再試一次。");
    return line(*api);
}

QString line(const ContentDownloadError &error)
{
    switch (error.reason) {
    case ContentDownloadError::Reason::Request:
        return error.request ? line(*error.request) : lineNetwork();
    case ContentDownloadError::Reason::TooLarge:
        return QStringLiteral("檔案超過 Vorsk 保存的大小上限，沒有存下來，請到 LINE 官方帳號後台查看。");
    case ContentDownloadError::Reason::Storage:
        break;
    }
    return QStringLiteral("檔案無法寫入磁碟，沒有存下來；請確認磁碟空間足夠。");
}

QString media(const MediaError &error)
{
    if (error.code == u"network")
        return QStringLiteral("無法連上圖片服務，請確認這台電腦可以上網，再試一次。");
    if (error.code == u"bad_response")
        return QStringLiteral("看不懂圖片服務的回應，請稍後再試一次。");
    if (error.code == u"http_401" || error.code == u"http_403")
        return QStringLiteral("圖片服務不接受這台電腦的憑證，請到「系統」頁重新登錄圖片空間。");
    if (error.code == u"http_413")
        return QStringLiteral("圖片太大，圖片服務不接受，請縮小後再試一次。");
    if (error.code.startsWith(u"http_5"))
        return QStringLiteral("圖片服務暫時出了問題，請稍後再試一次。");
    if (error.code.startsWith(u"http_"))
        return QStringLiteral("圖片服務沒有接受這個要求，請稍後再試一次；") + seeLog;
    // The client's own sentences ("unavailable") and the service's codes, whose
    // texts the service writes for the shop's owner.
    return error.message;
}

QString model(const ModelError &error)
{
    switch (error.kind) {
    case ModelError::Kind::ContextSizeExceeded:
        return QStringLiteral("問題和參考資料太長，超過模型一次能讀的長度；請縮短文件，或換用能讀更長內容的模型。");
    case ModelError::Kind::AssetsUnavailable:
        return QStringLiteral("連不上本機模型伺服器，或伺服器上沒有指定的模型；請確認伺服器已啟動、位址與模型名稱正確。");
    case ModelError::Kind::GuardrailViolation:
        return QStringLiteral("模型的安全機制擋下了這個回答，請換個說法再試一次。");
    case ModelError::Kind::UnsupportedGuide:
        return QStringLiteral("模型伺服器不支援指定回答格式，請換用支援 JSON schema 的伺服器（例如 llama.cpp server）。");
    case ModelError::Kind::DecodingFailure:
        return QStringLiteral("模型的回答格式不正確，請再試一次；若一直發生，請換用較大的模型。");
    case ModelError::Kind::RateLimited:
        return QStringLiteral("模型伺服器忙不過來，請稍等一下再試一次。");
    case ModelError::Kind::Refusal:
        return QStringLiteral("模型拒絕回答這個問題，請換個說法再試一次。");
    case ModelError::Kind::Timeout:
    case ModelError::Kind::Cancelled:
        return QStringLiteral("模型太久沒有回答，請稍後再試一次，或換用較小、較快的模型。");
    case ModelError::Kind::Other:
        break;
    }
    return QStringLiteral("模型伺服器發生錯誤，請確認伺服器正常運作後再試一次；") + seeLog;
}

QString model(const AIError &error)
{
    switch (error.kind()) {
    case AIError::Kind::Unavailable:
        // The engine's availability reasons are sentences of their own.
        for (const char16_t *reason : {AIEngine::reasonNotConfigured, AIEngine::reasonNotReachable,
                                       AIEngine::reasonModelNotReady}) {
            if (error.text() == QStringView(reason))
                return error.text() + u'。';
        }
        return model(ModelError{ModelError::Kind::AssetsUnavailable, {}});
    case AIError::Kind::Timeout:
        return model(ModelError{ModelError::Kind::Timeout, {}});
    case AIError::Kind::ContextExceeded:
        return model(ModelError{ModelError::Kind::ContextSizeExceeded, {}});
    case AIError::Kind::Refused:
        return model(ModelError{ModelError::Kind::Refusal, {}});
    case AIError::Kind::Guardrail:
        return model(ModelError{ModelError::Kind::GuardrailViolation, {}});
    case AIError::Kind::UnsupportedLanguage:
        return QStringLiteral("目前的模型不支援繁體中文，請換用支援中文的模型。");
    case AIError::Kind::Other:
        break;
    }
    // The engine's own texts for the kinds it folds into Other.
    if (error.text() == u"不支援的輸出格式限制")
        return model(ModelError{ModelError::Kind::UnsupportedGuide, {}});
    if (error.text() == u"模型輸出解析失敗")
        return model(ModelError{ModelError::Kind::DecodingFailure, {}});
    if (error.text() == u"模型請求過於頻繁")
        return model(ModelError{ModelError::Kind::RateLimited, {}});
    return model(ModelError{ModelError::Kind::Other, {}});
}

QString store(int sqliteCode, StoreAccess access)
{
    const bool reading = access == StoreAccess::Read;
    // What became of the data, as a clause of the sentence.
    const QString outcome = reading ? QStringLiteral("資料讀不出來") : QStringLiteral("資料沒有存進去");
    switch (sqliteCode & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("磁碟空間已滿，") + outcome + QStringLiteral("；請清出一些空間（例如清空垃圾桶）後再試一次。");
    case SQLITE_READONLY:
        return QStringLiteral("資料庫目前只能讀、不能寫，") + outcome
               + QStringLiteral("；請確認 Vorsk 的資料夾（~/.local/share/Vorsk）可以寫入，再重新開啟 Vorsk。");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("資料庫正被其他工作使用中，") + outcome + QStringLiteral("；請稍等幾秒再試一次。");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("資料庫檔案已損壞，無法讀寫；請到「系統」頁用備份還原資料。");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("無法開啟資料庫檔案；請確認 Vorsk 的資料夾（~/.local/share/Vorsk）存在而且可以讀寫。");
    case SQLITE_IOERR:
        return reading ? QStringLiteral("讀寫磁碟時發生錯誤，資料讀不出來；請確認磁碟正常後再試一次。")
                       : QStringLiteral("讀寫磁碟時發生錯誤，資料可能沒有存進去；請確認磁碟正常、空間足夠後再試一次。");
    case SQLITE_NOMEM:
        return QStringLiteral("電腦的記憶體不足，") + outcome + QStringLiteral("；請關閉一些程式後再試一次。");
    case SQLITE_CONSTRAINT:
        if (reading)
            break;
        return QStringLiteral("這筆資料和已存的資料衝突（可能重複，或已被刪除），沒有存進去；請重新整理後再試一次。");
    case SQLITE_TOOBIG:
        return reading ? QStringLiteral("資料太大，讀不出來；請重新開啟 Vorsk 後再試一次。")
                       : QStringLiteral("內容太大，無法存進資料庫；請縮短內容後再試一次。");
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_RANGE:
        return QStringLiteral("資料庫裡有讀不懂的資料；請更新 Vorsk 到最新版本，若仍發生，") + seeLog;
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
        return QStringLiteral("資料庫的工作被中斷，") + outcome + QStringLiteral("；請再試一次。");
    default:
        break;
    }
    return QStringLiteral("資料庫發生錯誤，") + outcome + QStringLiteral("；請再試一次，若一直發生請重新開啟 Vorsk。") + seeLog;
}

QString tunnelLaunch(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
        return QStringLiteral("檔案不存在或沒有執行權限，請確認「系統」頁的 cloudflared 路徑指向可執行的程式");
    case QProcess::Crashed:
        return QStringLiteral("程式一啟動就當掉了，請重新安裝 cloudflared");
    case QProcess::Timedout:
        return QStringLiteral("程式沒有在時限內啟動，請再試一次");
    case QProcess::ReadError:
    case QProcess::WriteError:
        return QStringLiteral("無法和程式交換資料，請再試一次");
    case QProcess::UnknownError:
        break;
    }
    return QStringLiteral("發生未知的錯誤，請重新安裝 cloudflared 後再試一次");
}

QString tunnel(const TunnelState &state)
{
    return state.label();
}

QString update(const UpdateError &error)
{
    return error.message;
}

QString file(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::ResourceError:
        // Qt's name for a write that found the disk full (ENOSPC).
        return QStringLiteral("磁碟空間不足，請清出一些空間後再試一次");
    case QFileDevice::PermissionsError:
        return QStringLiteral("沒有權限寫入這個位置，請換一個資料夾再試一次");
    case QFileDevice::OpenError:
        return QStringLiteral("無法開啟檔案，請確認資料夾存在而且可以寫入");
    case QFileDevice::WriteError:
        return QStringLiteral("寫入磁碟時發生錯誤，請確認磁碟空間足夠後再試一次");
    case QFileDevice::ReadError:
        return QStringLiteral("讀取檔案時發生錯誤，請確認檔案還在、磁碟正常後再試一次");
    case QFileDevice::AbortError:
        return QStringLiteral("寫入被中止，請再試一次");
    case QFileDevice::TimeOutError:
        return QStringLiteral("磁碟太久沒有回應，請再試一次");
    case QFileDevice::NoError:
    case QFileDevice::FatalError:
    case QFileDevice::UnspecifiedError:
    case QFileDevice::RemoveError:
    case QFileDevice::RenameError:
    case QFileDevice::PositionError:
    case QFileDevice::ResizeError:
    case QFileDevice::CopyError:
        break;
    }
    return QStringLiteral("檔案操作失敗，請確認磁碟空間足夠、資料夾可以寫入後再試一次");
}

QString move(int systemError)
{
    switch (systemError) {
    case EACCES:
    case EPERM:
        return QStringLiteral("沒有權限變更 Vorsk 的資料夾，請確認這個資料夾和它所在的資料夾可以寫入後再試一次");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("資料夾正被其他程式使用中，請關閉開著這個資料夾的程式（例如檔案管理員或終端機）後再試一次");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁碟空間不足，請清出一些空間後再試一次");
    case EROFS:
        return QStringLiteral("資料所在的磁碟目前只能讀、不能寫，請確認磁碟可以寫入後再試一次");
    case EXDEV:
        return QStringLiteral("備份的資料和 Vorsk 的資料夾不在同一顆磁碟上，無法直接換上；請確認兩者在同一顆磁碟後再試一次");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("要搬動的資料夾不見了（可能被其他程式移走或刪除），請再試一次");
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("目的地已經有同名的資料夾，請把它移走後再試一次");
    case ENAMETOOLONG:
    case ELOOP:
        return QStringLiteral("資料夾的路徑太長或無法解析，請把 Vorsk 的資料放在較短的路徑下再試一次");
    case EIO:
        return QStringLiteral("讀寫磁碟時發生錯誤，請確認磁碟正常後再試一次");
    case EINVAL:
        return QStringLiteral("資料夾無法搬進它自己的子資料夾，請再試一次");
    default:
        break;
    }
    return QStringLiteral("系統不允許搬動資料夾，請確認磁碟空間足夠、資料夾可以寫入後再試一次");
}

QString keychain(bool serviceUnavailable)
{
    if (serviceUnavailable)
        return QStringLiteral("找不到桌面的金鑰圈服務（Secret Service），憑證無法安全保存；請啟動 GNOME 金鑰圈或 KWallet 後再試一次。");
    return QStringLiteral("金鑰圈拒絕了這次存取，憑證沒有變更；請確認金鑰圈已解鎖後再試一次。");
}

} // namespace Ostrel::ErrorText
