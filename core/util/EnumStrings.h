#pragma once

// Closed sets are enumerations whose string values are also their stored form.
// Each enumeration specialises EnumStrings with its table, in declaration order:
//
//   template<> struct EnumStrings<LogLevel> {
//       static constexpr std::array table{ EnumString{LogLevel::Debug, u"debug"}, ... };
//   };

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace Ostrel {

template<class E>
struct EnumString
{
    E value;
    const char16_t *text;
};

template<class E>
struct EnumStrings; // specialised per enumeration

template<class E>
QString enumToString(E value)
{
    for (const auto &entry : EnumStrings<E>::table) {
        if (entry.value == value)
            return QString::fromUtf16(entry.text);
    }
    return {};
}

template<class E>
std::optional<E> enumFromString(QStringView text)
{
    for (const auto &entry : EnumStrings<E>::table) {
        if (text == QStringView(entry.text))
            return entry.value;
    }
    return std::nullopt;
}

template<class E>
constexpr auto enumValues()
{
    std::array<E, EnumStrings<E>::table.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = EnumStrings<E>::table[i].value;
    return values;
}

} // namespace Ostrel
