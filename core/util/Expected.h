/*
 * Holds either a value or a failure in one return value. unexpected() wraps the failure in
 * Unexpected, and that separate type leads it to Expected's converting constructor, while a plain
 * value goes to the other two. Callers test hasValue() or the bool conversion before they read
 * value() or error().
 */
#pragma once

// A small stand-in for std::expected (C++23; libstdc++ 12 hides it under C++20).
// Expected failures are returned as values; exceptions stay inside boundaries.

#include <QString>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace Ostrel {

// The plain failure of an operation the user started: one user-facing message.
struct Error
{
    QString message;
    friend bool operator==(const Error &, const Error &) = default;
};

template<class E>
struct Unexpected
{
    E error;
};

// The type is decayed, so a QString variable passed in is copied, not kept as a reference.
template<class E>
Unexpected<std::decay_t<E>> unexpected(E &&error)
{
    return {std::forward<E>(error)};
}

template<class T, class E = Error>
class [[nodiscard]] Expected
{
public:
    // The alternative is chosen by index, not by type, so value and failure stay apart even when T
    // and E are both QString.
    Expected(const T &value) : m_state(std::in_place_index<0>, value) {}
    Expected(T &&value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template<class G>
    Expected(Unexpected<G> failure) : m_state(std::in_place_index<1>, E(std::move(failure.error)))
    {
    }

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // std::get throws std::bad_variant_access when a failure is held.
    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const E &error() const & { return std::get<1>(m_state); }
    E &&error() && { return std::get<1>(std::move(m_state)); }

    T valueOr(T fallback) const { return hasValue() ? value() : std::move(fallback); }

private:
    std::variant<T, E> m_state;
};

// A variant cannot hold void, so just the failure is stored: an empty m_error means success.
template<class E>
class [[nodiscard]] Expected<void, E>
{
public:
    Expected() = default;
    template<class G>
    Expected(Unexpected<G> failure) : m_error(E(std::move(failure.error)))
    {
    }

    bool hasValue() const { return !m_error.has_value(); }
    explicit operator bool() const { return hasValue(); }
    // Call only after hasValue() gave false: dereferencing an empty optional is undefined, not a
    // throw as in the general template.
    const E &error() const & { return *m_error; }
    E &&error() && { return std::move(*m_error); }

private:
    std::optional<E> m_error;
};

using Result = Expected<void, Error>;

} // namespace Ostrel
