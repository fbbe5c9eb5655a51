// Rich menus at LINE: validating, creating, uploading images, the default menu,
// listing, deleting and aliases.

#include "core/line/LineClient.h"

#include "core/util/Json.h"

namespace Ostrel {

namespace {

// Lets callers treat a missing menu, default or alias as an ordinary state instead of a failure.
bool isNotFound(const LineAPIError &error)
{
    return error.statusCode == 404;
}

} // namespace

// Has LINE check the menu without creating it. An empty result means accepted; otherwise the
// string is the text from describeValidation().
QCoro::Task<std::optional<QString>> LineClient::richMenuValidate(QJsonObject menu)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/richmenu/validate")};
    request.json = menu;
    auto answer = co_await send(std::move(request));
    if (answer)
        co_return std::nullopt;
    co_return describeValidation(answer.error());
}

// The returned id is what the upload, default, alias and delete calls take, so creating comes
// before them.
QCoro::Task<LineResult<QString>> LineClient::richMenuCreate(QJsonObject menu)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/richmenu")};
    request.json = menu;
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    const auto id = Json::Lenient(answer->body).string(u"richMenuId");
    // A success without an id is useless to the caller, so it is reported as an error. Status 0
    // marks it as made here, since no HTTP answer carries that code.
    if (!id)
        co_return unexpected(LineAPIError{0, QStringLiteral("LINE 沒有回傳選單編號"), QString()});
    co_return *id;
}

// The image is sent as raw bytes to the data host, with the content type the caller names; nothing
// here checks that the two match. The menu must already exist, because its id is part of the path.
QCoro::Task<LineResult<void>> LineClient::richMenuUploadImage(QString richMenuId, QByteArray data, QByteArray contentType)
{
    Request request{.method = "POST",
                    .path = QStringLiteral("/v2/bot/richmenu/") + richMenuId + QStringLiteral("/content"),
                    .rawBody = data,
                    .contentType = contentType,
                    .host = Host::Data};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// The menu id travels in the path, so the request has no body.
QCoro::Task<LineResult<void>> LineClient::richMenuSetDefault(QString richMenuId)
{
    Request request{.method = "POST", .path = QStringLiteral("/v2/bot/user/all/richmenu/") + richMenuId};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// There are three outcomes: an error, a success with an id, and a success holding an empty
// optional when no default is set.
QCoro::Task<LineResult<std::optional<QString>>> LineClient::richMenuDefaultId()
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/user/all/richmenu")};
    auto answer = co_await send(std::move(request));
    if (!answer) {
        // LINE answers 404 when there is no default menu. That becomes a success without an id,
        // while other errors are passed on.
        if (isNotFound(answer.error()))
            co_return std::optional<QString>();
        co_return unexpected(std::move(answer).error());
    }
    // An answer without a readable id also counts as having no default.
    co_return Json::Lenient(answer->body).string(u"richMenuId");
}

QCoro::Task<LineResult<void>> LineClient::richMenuCancelDefault()
{
    Request request{.method = "DELETE", .path = QStringLiteral("/v2/bot/user/all/richmenu")};
    co_return co_await sendIgnoringAnswer(std::move(request));
}

// Deleting can be repeated: a menu that is already gone gives 404, which is turned into success
// because the wanted state is reached.
QCoro::Task<LineResult<void>> LineClient::richMenuDelete(QString richMenuId)
{
    Request request{.method = "DELETE", .path = QStringLiteral("/v2/bot/richmenu/") + richMenuId};
    auto result = co_await sendIgnoringAnswer(std::move(request));
    if (!result && isNotFound(result.error()))
        co_return LineResult<void>{};
    co_return result;
}

// Returns id and name of each menu that can be read, in LINE's order.
QCoro::Task<LineResult<QList<LineRichMenuSummary>>> LineClient::richMenuList()
{
    Request request{.method = "GET", .path = QStringLiteral("/v2/bot/richmenu/list")};
    auto answer = co_await send(std::move(request));
    if (!answer)
        co_return unexpected(std::move(answer).error());
    const QJsonArray menus = Json::Lenient(answer->body).array(u"richmenus");
    // Checked before anything is collected: one element that is no object makes the whole result
    // an empty list, which is still a success and looks the same as having no menus.
    for (const auto &entry : menus) {
        if (!entry.isObject())
            co_return QList<LineRichMenuSummary>{};
    }
    QList<LineRichMenuSummary> list;
    for (const auto &entry : menus) {
        const Json::Lenient menu(entry);
        const auto id = menu.string(u"richMenuId");
        // Without an id no other call could address the menu, so the entry is skipped. A missing
        // name is tolerated and becomes an empty string.
        if (!id)
            continue;
        list.append({*id, menu.string(u"name").value_or(QString())});
    }
    co_return list;
}

// Points an alias at a menu whether or not the alias exists, by trying the update first and
// creating only if that fails in the expected way. An unknown alias costs two requests, an
// existing one a single request.
QCoro::Task<LineResult<void>> LineClient::richMenuSetAlias(QString aliasId, QString richMenuId)
{
    Request update{.method = "POST", .path = QStringLiteral("/v2/bot/richmenu/alias/") + aliasId};
    update.json = QJsonObject{{QStringLiteral("richMenuId"), richMenuId}};
    auto updated = co_await sendIgnoringAnswer(std::move(update));
    if (updated)
        co_return updated;
    // 400 or 404: the alias does not exist yet, so it is created.
    if (updated.error().statusCode != 400 && updated.error().statusCode != 404)
        co_return updated;
    // From here the update's error is dropped and the result of creating decides. The alias id now
    // goes in the body, not in the path.
    Request create{.method = "POST", .path = QStringLiteral("/v2/bot/richmenu/alias")};
    create.json = QJsonObject{{QStringLiteral("richMenuAliasId"), aliasId}, {QStringLiteral("richMenuId"), richMenuId}};
    co_return co_await sendIgnoringAnswer(std::move(create));
}

// As with richMenuDelete(), a 404 counts as success, so removing an alias twice does no harm.
QCoro::Task<LineResult<void>> LineClient::richMenuDeleteAlias(QString aliasId)
{
    Request request{.method = "DELETE", .path = QStringLiteral("/v2/bot/richmenu/alias/") + aliasId};
    auto result = co_await sendIgnoringAnswer(std::move(request));
    if (!result && isNotFound(result.error()))
        co_return LineResult<void>{};
    co_return result;
}

} // namespace Ostrel
