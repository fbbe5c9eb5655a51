#pragma once

// Checks a decoded structured answer against the structure of the JSON schema it
// was generated for: the type of every value, the required properties of every
// object, the type of every array item, following "$ref" into "#/$defs/...".
// Value guides ("enum", "minimum", "maximum", "minItems", "maxItems") are not
// checked here: the tasks correct those themselves (an unknown intent becomes
// "other", a confidence is clamped, a list is cut).

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Ostrel::SchemaCheck {

// Nothing when the value fits; otherwise where and how it breaks the schema.
std::optional<QString> violation(const QJsonValue &value, const QJsonObject &schema);

} // namespace Ostrel::SchemaCheck
