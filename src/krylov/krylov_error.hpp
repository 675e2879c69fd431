// KrylovError: the failures of the Krylov eigensolver, and their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vendrel::krylov {

namespace krylov_error {
/// An option outside its domain; `name` is a static text naming it, e.g. "tolerance".
struct InvalidOption {
    std::string_view name;
    friend bool operator==(const InvalidOption&, const InvalidOption&) = default;
};
/// More eigenpairs asked for than the operator has (k = 0 is refused as InvalidOption "k").
struct TooManyEigenpairs {
    std::uint64_t wanted;
    std::uint64_t dimension;
    friend bool operator==(const TooManyEigenpairs&, const TooManyEigenpairs&) = default;
};
/// A start vector whose length is not the operator's dimension.
struct StartVectorShape {
    std::uint64_t expected;
    std::uint64_t actual;
    friend bool operator==(const StartVectorShape&, const StartVectorShape&) = default;
};
/// The first non-finite entry of the start vector.
struct NonFiniteStartVector {
    std::uint64_t index;
    double value;
    friend bool operator==(const NonFiniteStartVector&, const NonFiniteStartVector&) = default;
};
/// The operator's image of a vector had a non-finite entry (seen through its projections and norm)
/// at the `matvec`-th application.
struct NonFiniteProduct {
    std::uint64_t matvec;
    friend bool operator==(const NonFiniteProduct&, const NonFiniteProduct&) = default;
};
/// The budget of operator applications ran out with `converged` of the `wanted` eigenpairs
/// established; `worst_residual` is the largest residual estimate among the pairs still open and
/// `residual_limit` the absolute bound they had to reach (tolerance times the operator's norm bound).
struct NotConverged {
    std::uint64_t matvecs;
    std::uint64_t converged;
    std::uint64_t wanted;
    double worst_residual;
    double residual_limit;
    friend bool operator==(const NotConverged&, const NotConverged&) = default;
};
/// A size computed from the dimension and k overflowed 64 bits.
struct SizeOverflow {
    friend bool operator==(const SizeOverflow&, const SizeOverflow&) = default;
};
}  // namespace krylov_error

using KrylovError =
    std::variant<krylov_error::InvalidOption, krylov_error::TooManyEigenpairs, krylov_error::StartVectorShape,
                 krylov_error::NonFiniteStartVector, krylov_error::NonFiniteProduct, krylov_error::NotConverged,
                 krylov_error::SizeOverflow>;

/// The fixed English message, e.g. "3 eigenpairs asked of an operator of dimension 2".
[[nodiscard]] std::string to_string(const KrylovError& error);

}  // namespace vendrel::krylov
