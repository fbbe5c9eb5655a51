#pragma once

#include <QString>

namespace Ostrel::Ids {

// A new random UUID in its standard text form, upper case (36 characters).
QString uuidText();

// A new short identifier: the first 8 characters of a UUID text, lower case.
QString shortId();

// True for a full upper- or lower-case UUID text of 36 characters.
bool isUuidText(const QString &text);

} // namespace Ostrel::Ids
