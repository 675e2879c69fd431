// The result type every fallible operation returns: a value or an error enumeration value.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vendrel {

namespace detail {

/// Ends the process: a Result was read on the side it does not hold, which is a programming error that
/// must not pass unnoticed in release builds either. Out of line and cold, so a checked read costs one
/// well-predicted branch on the index the read loads anyway.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] inline void wrong_result_side(const char* what) noexcept {
    std::fputs("vendrel: ", stderr);
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace detail

/// The error side of a Result, as `fail(error)` makes it; converts into any Result whose error
/// type can be built from E.
template <class E>
struct Failure {
    E error;
};

template <class E>
[[nodiscard]] constexpr Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

/// A value or an error. A small expected-like type of our own (rather than std::expected) so that
/// every compiler the project meets, the fuzzing toolchain included, builds it; [[nodiscard]] so
/// that an ignored failure is a compile-time warning.
template <class T, class E>
class [[nodiscard]] Result {
public:
    // The formatter of Debian 12 (clang-format 14) cannot lay out requires clauses.
    // clang-format off
    template <class U = T>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Result>)
    constexpr Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT: implicit
    template <class G>
        requires std::is_constructible_v<E, G&&>
    constexpr Result(Failure<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT
    // clang-format on

    [[nodiscard]] constexpr bool has_value() const noexcept { return state_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    /// The value; reading it from a Result that holds an error ends the process.
    constexpr T& operator*() & { return *value_pointer(); }
    constexpr const T& operator*() const& { return *value_pointer(); }
    constexpr T&& operator*() && { return std::move(*value_pointer()); }
    constexpr T* operator->() { return value_pointer(); }
    constexpr const T* operator->() const { return value_pointer(); }
    /// The value; throws std::bad_variant_access from a Result that holds an error.
    constexpr T& value() & { return std::get<0>(state_); }
    constexpr const T& value() const& { return std::get<0>(state_); }

    /// The error; reading it from a Result that holds a value ends the process.
    constexpr E& error() & { return *error_pointer(); }
    constexpr const E& error() const& { return *error_pointer(); }
    constexpr E&& error() && { return std::move(*error_pointer()); }

private:
    constexpr T* value_pointer() { return const_cast<T*>(std::as_const(*this).value_pointer()); }
    constexpr const T* value_pointer() const {
        const T* value = std::get_if<0>(&state_);
        if (value == nullptr) [[unlikely]] {
            detail::wrong_result_side("the value of a Result that holds an error was read");
        }
        return value;
    }
    constexpr E* error_pointer() { return const_cast<E*>(std::as_const(*this).error_pointer()); }
    constexpr const E* error_pointer() const {
        const E* error = std::get_if<1>(&state_);
        if (error == nullptr) [[unlikely]] {
            detail::wrong_result_side("the error of a Result that holds a value was read");
        }
        return error;
    }

    std::variant<T, E> state_;
};

/// Success without a value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    constexpr Result() = default;
    // clang-format off
    template <class G>
        requires std::is_constructible_v<E, G&&>
    constexpr Result(Failure<G> failure) : error_(std::move(failure.error)) {}  // NOLINT: implicit
    // clang-format on

    [[nodiscard]] constexpr bool has_value() const noexcept { return !error_.has_value(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    /// The error; reading it from a success ends the process.
    constexpr E& error() & { return *error_pointer(); }
    constexpr const E& error() const& { return *error_pointer(); }
    constexpr E&& error() && { return std::move(*error_pointer()); }

private:
    constexpr E* error_pointer() { return const_cast<E*>(std::as_const(*this).error_pointer()); }
    constexpr const E* error_pointer() const {
        if (!error_) [[unlikely]] {
            detail::wrong_result_side("the error of a successful Result was read");
        }
        return &*error_;
    }

    std::optional<E> error_;
};

/// Helper for exhaustive std::visit over error variants: one lambda per alternative, no default.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace vendrel
