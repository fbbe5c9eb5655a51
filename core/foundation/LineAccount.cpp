#include "core/foundation/LineAccount.h"

#include "core/foundation/AppPaths.h"
#include "core/util/Json.h"

#include <limits>

namespace Ostrel {

bool LineAccount::isValidId(const QString &id)
{
    if (id == legacyId)
        return true;
    if (id.size() != 8)
        return false;
    for (const QChar c : id) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString LineAccount::directory() const
{
    return AppPaths::accountDirectory(id);
}

QString LineAccount::settingsFile() const
{
    return directory() + u"/settings.json";
}

QString LineAccount::databaseFile() const
{
    return directory() + u"/ostrel.sqlite";
}

QJsonObject LineAccount::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("colorIndex"), colorIndex},
        {QStringLiteral("createdAt"), Json::instantValue(createdAt)},
    };
}

std::optional<LineAccount> LineAccount::fromJson(const QJsonValue &value)
{
    Json::Strict r(value);
    LineAccount account;
    account.id = r.string(u"id");
    account.name = r.string(u"name");
    // An index into the account colours, taken modulo their number: never negative.
    account.colorIndex = r.integer(u"colorIndex", 0, std::numeric_limits<int>::max());
    account.createdAt = r.instant(u"createdAt");
    if (!r.ok() || !isValidId(account.id))
        return std::nullopt;
    return account;
}

} // namespace Ostrel
