// The most heap memory the QGT solve and the TDVP estimate hold at once, known before they run.
#pragma once

#include <cstdint>
#include <optional>

namespace vendrel::variational {

namespace detail {

/// A count built from caller-sized numbers that remembers when it overflowed 64 bits.
class CheckedCount {
public:
    constexpr CheckedCount(std::uint64_t value) noexcept : value_(value) {}  // NOLINT: implicit from a count

    friend constexpr CheckedCount operator+(CheckedCount left, CheckedCount right) noexcept {
        CheckedCount sum(0);
        sum.overflow_ = left.overflow_ || right.overflow_ || __builtin_add_overflow(left.value_, right.value_, &sum.value_);
        return sum;
    }
    friend constexpr CheckedCount operator*(CheckedCount left, CheckedCount right) noexcept {
        CheckedCount product(0);
        product.overflow_ =
            left.overflow_ || right.overflow_ || __builtin_mul_overflow(left.value_, right.value_, &product.value_);
        return product;
    }
    /// The smallest multiple of `multiple` (not zero) at least this count.
    [[nodiscard]] constexpr CheckedCount round_up(std::uint64_t multiple) const noexcept {
        CheckedCount rounded = *this + (multiple - 1);
        rounded.value_ = rounded.value_ / multiple * multiple;
        return rounded;
    }
    [[nodiscard]] constexpr std::optional<std::uint64_t> get() const noexcept {
        if (overflow_) return std::nullopt;
        return value_;
    }

private:
    std::uint64_t value_;
    bool overflow_ = false;
};

}  // namespace detail

/// The largest number of heap bytes alive at once while a P by P QGT is built by
/// `DenseQgt::create(P, data)` from a row-major copy and then solved by `solve(rhs, ...)`: the P^2
/// copy itself, the solve's work vectors, each product's result and, for a small P, the packed copy
/// of S. The right-hand side passed in is the caller's and is not counted. Computed for the
/// instruction-set table in force; nothing when the count overflows 64 bits.
[[nodiscard]] std::optional<std::uint64_t> solve_peak_bytes(std::uint64_t parameters) noexcept;

/// The largest number of heap bytes alive at once while `estimate_tdvp` runs on N samples of P
/// parameters, its result included (the QGT, right-hand side and forces), the caller's weights,
/// energies and derivatives excluded: the probabilities, the derivative means, the chunk of centred
/// samples, the padded QGT accumulator and the statistics' vectors. Computed for the instruction-set
/// table in force; nothing when the count overflows 64 bits.
[[nodiscard]] std::optional<std::uint64_t> estimate_peak_bytes(std::uint64_t samples,
                                                               std::uint64_t parameters) noexcept;

}  // namespace vendrel::variational
