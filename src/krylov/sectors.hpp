// The sets of basis states a matrix-free operator acts on, with their index <-> state maps: the full
// basis, a fixed Hamming weight, and the two parity sectors of the transverse-field Ising model.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "common/checked_count.hpp"
#include "common/result.hpp"
#include "krylov/operator_error.hpp"

namespace vendrel::krylov {

/// The most sites a sector holds: states and indices are 64-bit words, and 2^62 leaves room for the
/// index arithmetic of every kernel (far beyond any memory).
inline constexpr std::uint64_t kMaxSites = 62;

/// The number of One bits of each byte value (a table: the baseline x86-64 has no population count).
inline constexpr auto kByteOnes = [] {
    std::array<std::uint8_t, 256> ones{};
    for (unsigned byte = 0; byte < 256; ++byte) ones[byte] = static_cast<std::uint8_t>(std::popcount(byte));
    return ones;
}();

/// Where a column of an operator lands in a sector: its row index and the factor (+1 or -1) its
/// amplitude picks up there, or nothing when the state lies outside the sector.
struct SectorColumn {
    std::uint64_t index;
    bool negate;
};

/// All 2^n states of n sites; a state's index is its integer value (site 0 the least significant bit).
class FullSector {
public:
    static Result<FullSector, OperatorError> create(std::uint64_t sites);
    [[nodiscard]] std::uint64_t sites() const noexcept { return sites_; }
    [[nodiscard]] std::uint64_t dimension() const noexcept { return std::uint64_t{1} << sites_; }
    [[nodiscard]] std::uint64_t state(std::uint64_t index) const noexcept { return index; }
    [[nodiscard]] std::optional<SectorColumn> column(std::uint64_t state) const noexcept {
        return SectorColumn{state, false};
    }

private:
    explicit FullSector(std::uint64_t sites) : sites_(sites) {}
    std::uint64_t sites_;
};

/// The C(n, k) states with exactly k sites One, in increasing integer value (the order of
/// basis_states(n, k)). A state's index is its rank in the combinatorial number system: the sum of
/// C(p_t, t) over its One sites p_1 < p_2 < ... < p_k, read from byte tables, so no lookup structure
/// of the sector's size exists.
class FixedWeightSector {
public:
    static Result<FixedWeightSector, OperatorError> create(std::uint64_t sites, std::uint64_t weight);
    [[nodiscard]] std::uint64_t sites() const noexcept { return sites_; }
    [[nodiscard]] std::uint64_t weight() const noexcept { return weight_; }
    [[nodiscard]] std::uint64_t dimension() const noexcept { return dimension_; }
    /// The state of an index below dimension().
    [[nodiscard]] std::uint64_t state(std::uint64_t index) const noexcept;
    /// The index of a state of the sector's weight (its rank among them).
    [[nodiscard]] std::uint64_t index(std::uint64_t state) const noexcept {
        std::uint64_t rank = 0;
        std::uint64_t ones_below = 0;
        for (std::uint64_t chunk = 0; chunk < chunks_; ++chunk) {
            const std::uint64_t byte = (state >> (8 * chunk)) & 0xFF;
            rank += rank_table_[(chunk * (weight_ + 1) + ones_below) * 256 + byte];
            ones_below += kByteOnes[byte];
        }
        return rank;
    }
    /// Where a basis state lands: its index when it has the sector's weight.
    [[nodiscard]] std::optional<SectorColumn> column(std::uint64_t state) const noexcept {
        if (static_cast<std::uint64_t>(std::popcount(state)) != weight_) return std::nullopt;
        return SectorColumn{index(state), false};
    }
    /// The next state of the same weight in increasing integer value, for a state with at least one
    /// One (the last state's successor is beyond 2^n).
    [[nodiscard]] static std::uint64_t next_state(std::uint64_t state) noexcept {
        const std::uint64_t lowest = state & (~state + 1);
        const std::uint64_t ripple = state + lowest;
        return ripple | (((ripple ^ state) >> 2) / lowest);
    }

private:
    FixedWeightSector() = default;
    std::uint64_t sites_ = 0;
    std::uint64_t weight_ = 0;
    std::uint64_t dimension_ = 0;
    std::uint64_t chunks_ = 0;
    // rank_table_[(chunk * (weight + 1) + ones_below) * 256 + byte]: the part of the rank that the
    // One sites of `byte` at sites 8 chunk .. 8 chunk + 7 add when `ones_below` Ones lie below them.
    std::vector<std::uint64_t> rank_table_;
    // binomial_[p * (weight + 1) + t] = C(p, t) for p <= n, t <= weight.
    std::vector<std::uint64_t> binomial_;
};

/// +1 (Even) or -1 (Odd): the eigenvalue of the parity operator on the sector.
enum class Parity : std::uint8_t { Even = 0, Odd = 1 };

/// The parity operator whose eigenspace a ParitySector is.
enum class ParityOperator : std::uint8_t {
    /// The product of Z over all sites (the TFIM's symmetry in the x simulation basis): the states of
    /// even or odd Hamming weight, in increasing integer value. Index i is the state 2i or 2i + 1, the
    /// one of the right weight parity.
    WeightParity,
    /// The product of X over all sites (the TFIM's symmetry in the z basis), which flips every bit.
    /// Index i (below 2^(n-1)) is the combination (|i> + p |~i>) / sqrt(2) of the representative i,
    /// whose highest site is Zero, and its complement, with p = +1 for Even and -1 for Odd.
    GlobalFlip,
};

/// One eigenspace of a parity operator: 2^(n-1) states.
class ParitySector {
public:
    static Result<ParitySector, OperatorError> create(std::uint64_t sites, ParityOperator symmetry, Parity parity);
    [[nodiscard]] std::uint64_t sites() const noexcept { return sites_; }
    [[nodiscard]] ParityOperator symmetry() const noexcept { return symmetry_; }
    [[nodiscard]] Parity parity() const noexcept { return parity_; }
    [[nodiscard]] std::uint64_t dimension() const noexcept { return std::uint64_t{1} << (sites_ - 1); }
    /// The state of index i: for WeightParity the state of the right weight parity, for GlobalFlip the
    /// representative.
    [[nodiscard]] std::uint64_t state(std::uint64_t index) const noexcept {
        if (symmetry_ == ParityOperator::GlobalFlip) return index;
        const std::uint64_t odd = static_cast<std::uint64_t>(std::popcount(index) & 1) ^
                                  static_cast<std::uint64_t>(parity_);
        return (index << 1) | odd;
    }
    /// Where a basis state lands: for WeightParity its index when its weight has the sector's parity;
    /// for GlobalFlip the index of its representative, negated for an Odd sector when the state is the
    /// complement (highest site One).
    [[nodiscard]] std::optional<SectorColumn> column(std::uint64_t state) const noexcept {
        if (symmetry_ == ParityOperator::WeightParity) {
            if (static_cast<std::uint64_t>(std::popcount(state) & 1) != static_cast<std::uint64_t>(parity_)) {
                return std::nullopt;
            }
            return SectorColumn{state >> 1, false};
        }
        if ((state >> (sites_ - 1)) == 0) return SectorColumn{state, false};
        return SectorColumn{state ^ all_sites_, parity_ == Parity::Odd};
    }

private:
    ParitySector(std::uint64_t sites, ParityOperator symmetry, Parity parity)
        : sites_(sites), all_sites_((std::uint64_t{1} << sites) - 1), symmetry_(symmetry), parity_(parity) {}
    std::uint64_t sites_;
    std::uint64_t all_sites_;
    ParityOperator symmetry_;
    Parity parity_;
};

/// The space an operator acts on.
using Sector = std::variant<FullSector, FixedWeightSector, ParitySector>;

[[nodiscard]] std::uint64_t sites(const Sector& sector) noexcept;
[[nodiscard]] std::uint64_t dimension(const Sector& sector) noexcept;

/// The bytes a sector holds besides its own small fields (the rank tables of a fixed weight).
[[nodiscard]] CheckedCount sector_bytes(std::uint64_t sites, const Sector& sector) noexcept;

/// Writes the full-basis vector of a sector vector, `width` columns each: `full` (2^n rows) is
/// overwritten, zero outside the sector. GlobalFlip rows become (x / sqrt 2) at the representative and
/// (p x / sqrt 2) at its complement. VectorLength when a length does not match.
[[nodiscard]] Result<void, OperatorError> expand_to_full(const Sector& sector, std::span<const double> vector,
                                                         std::span<double> full, std::size_t width);

/// The adjoint of expand_to_full: the sector's coordinates of a full-basis vector (its orthogonal
/// projection onto the sector, in the sector's basis). VectorLength when a length does not match.
[[nodiscard]] Result<void, OperatorError> project_from_full(const Sector& sector, std::span<const double> full,
                                                            std::span<double> vector, std::size_t width);

}  // namespace vendrel::krylov
