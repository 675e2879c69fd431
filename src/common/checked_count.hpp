// Counts built from caller-sized numbers (elements, bytes) that saturate instead of wrapping.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace vendrel {

/// A count whose sums and products remember when they overflowed 64 bits, so that an impossible
/// request can never pass as a small one: memory figures and element counts of caller-sized data.
class CheckedCount {
public:
    constexpr CheckedCount() noexcept = default;
    constexpr CheckedCount(std::uint64_t value) noexcept : value_(value) {}  // NOLINT: implicit from a count

    /// A count from a computation that reports overflow as nothing.
    static constexpr CheckedCount from(std::optional<std::uint64_t> value) noexcept {
        return value ? CheckedCount(*value) : overflowed_count();
    }
    /// More than 64 bits can count.
    static constexpr CheckedCount overflowed_count() noexcept {
        CheckedCount count;
        count.overflow_ = true;
        return count;
    }

    friend constexpr CheckedCount operator+(CheckedCount left, CheckedCount right) noexcept {
        CheckedCount sum;
        sum.overflow_ = left.overflow_ || right.overflow_ ||
                        __builtin_add_overflow(left.value_, right.value_, &sum.value_);
        return sum;
    }
    friend constexpr CheckedCount operator*(CheckedCount left, CheckedCount right) noexcept {
        CheckedCount product;
        product.overflow_ = left.overflow_ || right.overflow_ ||
                            __builtin_mul_overflow(left.value_, right.value_, &product.value_);
        return product;
    }
    /// The smallest multiple of `multiple` (not zero) at least this count.
    [[nodiscard]] constexpr CheckedCount round_up(std::uint64_t multiple) const noexcept {
        CheckedCount rounded = *this + (multiple - 1);
        rounded.value_ = rounded.value_ / multiple * multiple;
        return rounded;
    }

    [[nodiscard]] constexpr bool overflowed() const noexcept { return overflow_; }
    /// The count; meaningful only when not overflowed().
    [[nodiscard]] constexpr std::uint64_t value() const noexcept { return value_; }
    /// The count, or nothing when it overflowed.
    [[nodiscard]] constexpr std::optional<std::uint64_t> get() const noexcept {
        if (overflow_) return std::nullopt;
        return value_;
    }
    /// The count as a `To`, or nothing when it overflowed or is beyond the largest `To`.
    template <std::unsigned_integral To>
    [[nodiscard]] constexpr std::optional<To> narrow() const noexcept {
        if (overflow_ || value_ > std::numeric_limits<To>::max()) return std::nullopt;
        return static_cast<To>(value_);
    }

private:
    std::uint64_t value_ = 0;
    bool overflow_ = false;
};

/// The bytes of `count` elements of T.
template <class T>
[[nodiscard]] constexpr CheckedCount bytes_of(std::uint64_t count) noexcept {
    return CheckedCount(sizeof(T)) * count;
}

}  // namespace vendrel
