// Matrix-free products of a compiled Hamiltonian on the full basis (rows side by side) and on sectors.
#include "krylov/spin_operator.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/work_poll.hpp"

namespace vendrel::krylov {

namespace {

using lane_kernels::kLaneSites;
using lane_kernels::odd_lane_parity;
using lane_kernels::odd_parity;

// A product called with vectors of the wrong length is a programming error of the caller: stop rather
// than read or write out of bounds.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void wrong_vector_length() noexcept {
    std::fputs("vendrel: SpinOperator::apply called with vectors of the wrong length\n", stderr);
    std::abort();
}

Result<void, OperatorError> check_conserved(const CompiledHamiltonian& h, const Sector& sector,
                                            std::string_view family) {
    if (std::holds_alternative<FixedWeightSector>(sector)) {
        for (const FlipGroup& group : h.groups) {
            // Only an exchange of a One and a Zero keeps the weight: the entry where the two flipped
            // bits agree (an even count of Ones on them) must vanish.
            if (std::popcount(group.flip) != 2 || group.sign_sites != group.flip || group.entry[0] != 0.0) {
                return fail<OperatorError>(operator_error::SectorNotConserved{family, "Hamming weight"});
            }
        }
        return {};
    }
    if (const auto* parity = std::get_if<ParitySector>(&sector)) {
        const bool conserved =
            parity->symmetry() == ParityOperator::WeightParity
                ? std::ranges::all_of(h.groups, [](const FlipGroup& g) { return !odd_parity(g.flip); })
                : std::ranges::all_of(h.diagonal, [](const DiagonalTerm& t) { return !odd_parity(t.sign_sites); }) &&
                      std::ranges::all_of(h.groups, [](const FlipGroup& g) { return !odd_parity(g.sign_sites); });
        if (!conserved) return fail<OperatorError>(operator_error::SectorNotConserved{family, "parity"});
    }
    return {};
}

}  // namespace

Result<SpinOperator, OperatorError> SpinOperator::create(CompiledHamiltonian h, Sector sector,
                                                         std::string_view family) {
    if (sites(sector) != h.sites) return fail<OperatorError>(operator_error::SectorSites{h.sites, sites(sector)});
    if (auto conserved = check_conserved(h, sector, family); !conserved) return fail(std::move(conserved.error()));
    return SpinOperator(std::move(h), std::move(sector));
}

SpinOperator::SpinOperator(CompiledHamiltonian h, Sector sector)
    : hamiltonian_(std::move(h)), sector_(std::move(sector)), dimension_(krylov::dimension(sector_)) {
    if (!std::holds_alternative<FixedWeightSector>(sector_)) index_space_ = index_space(hamiltonian_, sector_);
}

lane_kernels::LaneSpace SpinOperator::index_space(const CompiledHamiltonian& h, const Sector& sector) {
    lane_kernels::LaneSpace space;
    space.constant = h.constant;
    space.diagonal = h.diagonal;
    space.groups = h.groups;
    if (const auto* parity = std::get_if<ParitySector>(&sector)) {
        const std::uint64_t n = parity->sites();
        space.bits = n - 1;
        const std::uint64_t index_bits = (std::uint64_t{1} << (n - 1)) - 1;
        const bool odd = parity->parity() == Parity::Odd;
        if (parity->symmetry() == ParityOperator::GlobalFlip) {
            // Representatives have the highest site Zero: sign sites there read nothing, and a flip of
            // that site reaches the complement of the representative i ^ (flip ^ all sites). An even
            // number of sign sites reads the same on a state and its complement.
            const std::uint64_t top = std::uint64_t{1} << (n - 1);
            for (DiagonalTerm& term : space.diagonal) term.sign_sites &= index_bits;
            for (FlipGroup& group : space.groups) {
                group.sign_sites &= index_bits;
                if ((group.flip & top) == 0) continue;
                group.flip = (group.flip ^ (top | index_bits));
                if (odd) {
                    group.entry[0] = -group.entry[0];
                    group.entry[1] = -group.entry[1];
                }
            }
        } else {
            // State s = 2i + b(i) with b(i) the parity of i (flipped for Odd): a sign site 0 reads
            // b(i), so it becomes every index bit, and the term is negated once more for Odd.
            const auto to_index = [&](std::uint64_t sites) {
                return (sites >> 1) ^ ((sites & 1u) != 0 ? index_bits : 0);
            };
            for (DiagonalTerm& term : space.diagonal) {
                if ((term.sign_sites & 1u) != 0 && odd) term.coefficient = -term.coefficient;
                term.sign_sites = to_index(term.sign_sites);
            }
            for (FlipGroup& group : space.groups) {
                if ((group.sign_sites & 1u) != 0 && odd) std::swap(group.entry[0], group.entry[1]);
                group.sign_sites = to_index(group.sign_sites);
                // An even flip keeps b: the column's index is i ^ (flip / 2).
                group.flip >>= 1;
            }
        }
    } else {
        space.bits = h.sites;
    }
    while (space.shared_terms < space.diagonal.size() &&
           static_cast<std::uint64_t>(std::countr_zero(space.diagonal[space.shared_terms].sign_sites)) >= kLaneSites) {
        ++space.shared_terms;
    }
    for (std::size_t t = space.shared_terms; t < space.diagonal.size(); ++t) {
        for (int negated = 0; negated < 2; ++negated) {
            for (std::uint64_t lane = 0; lane < kLanes; ++lane) {
                const bool odd_value = odd_parity(lane & space.diagonal[t].sign_sites) != (negated == 1);
                space.lane_values.push_back(odd_value ? -space.diagonal[t].coefficient : space.diagonal[t].coefficient);
            }
        }
    }
    return space;
}

void SpinOperator::apply(std::span<const double> x, std::span<double> y, std::size_t width) const {
    const CheckedCount length = CheckedCount(dimension_) * width;
    if (length.overflowed() || x.size() != length.value() || y.size() != length.value()) wrong_vector_length();
    if (width == 0) return;
    if (const auto* fixed = std::get_if<FixedWeightSector>(&sector_)) {
        apply_fixed_weight(*fixed, x.data(), y.data(), width);
    } else if (dimension_ >= kLanes) {
        apply_lanes(x.data(), y.data(), width);
    } else {
        apply_index_rows(x.data(), y.data(), width);
    }
}

namespace {

template <class Space>
[[nodiscard]] inline double diagonal_entry(const Space& space, std::uint64_t index) noexcept {
    double sum = space.constant;
    for (const DiagonalTerm& term : space.diagonal) {
        sum += odd_parity(index & term.sign_sites) ? -term.coefficient : term.coefficient;
    }
    return sum;
}

}  // namespace

void SpinOperator::apply_lanes(const double* x, double* y, std::size_t width) const {
    lane_kernels::best().lane_rows(index_space_, width, dimension_, x, y);
}

void SpinOperator::apply_index_rows(const double* x, double* y, std::size_t width) const {
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        const double diagonal = diagonal_entry(index_space_, row);
        double* out = y + row * width;
        for (std::size_t c = 0; c < width; ++c) out[c] = diagonal * x[row * width + c];
        for (const FlipGroup& group : index_space_.groups) {
            const std::uint64_t column = row ^ group.flip;
            const double entry = group.entry[odd_parity(column & group.sign_sites) ? 1 : 0];
            if (entry == 0.0) continue;
            for (std::size_t c = 0; c < width; ++c) out[c] += entry * x[column * width + c];
        }
    }
}

void SpinOperator::apply_fixed_weight(const FixedWeightSector& sector, const double* x, double* y,
                                      std::size_t width) const {
    const CompiledHamiltonian& h = hamiltonian_;
    // Sign sites and flips of one or two sites, read by shifts (the baseline x86-64 has no population
    // count): the parity of bits a and b is ((s >> a) ^ (s >> b)) & 1, with b's term masked off for a
    // single site. Terms on more sites take the general parity.
    struct Sites {
        std::uint8_t a;
        std::uint8_t b;
        std::uint64_t second;  // 1 when b is a second site, else 0
    };
    const auto sites_of = [](std::uint64_t mask) {
        const auto a = static_cast<std::uint8_t>(std::countr_zero(mask));
        const std::uint64_t rest = mask & (mask - 1);
        return Sites{a, static_cast<std::uint8_t>(rest == 0 ? a : std::countr_zero(rest)), rest == 0 ? 0u : 1u};
    };
    const bool short_terms = std::ranges::all_of(
        h.diagonal, [](const DiagonalTerm& t) { return std::popcount(t.sign_sites) <= 2; });
    std::vector<Sites> diagonal_sites;
    std::vector<Sites> group_sites;
    for (const DiagonalTerm& term : h.diagonal) diagonal_sites.push_back(sites_of(term.sign_sites));
    for (const FlipGroup& group : h.groups) group_sites.push_back(sites_of(group.flip));
    const std::uint64_t row_work = (h.diagonal.size() + h.groups.size() + 1) * width + 8;
    // The row's sums in locals (registers for one or two columns), written once the row is done.
    const auto rows = [&]<std::size_t Width>(std::integral_constant<std::size_t, Width>) {
        const std::size_t w = Width != 0 ? Width : width;
        constexpr std::size_t kLocal = Width != 0 ? Width : 1;
        WorkPoll poll;
        std::uint64_t state = sector.state(0);
        for (std::uint64_t row = 0; row < dimension_; ++row) {
            poll(row_work);
            double diagonal = h.constant;
            if (short_terms) {
                for (std::size_t t = 0; t < h.diagonal.size(); ++t) {
                    const Sites s = diagonal_sites[t];
                    const bool odd = (((state >> s.a) ^ ((state >> s.b) & s.second)) & 1u) != 0;
                    diagonal += odd ? -h.diagonal[t].coefficient : h.diagonal[t].coefficient;
                }
            } else {
                diagonal = h.diagonal_entry(state);
            }
            double* out = y + row * w;
            const double* own = x + row * w;
            if constexpr (Width != 0) {
                double sum[kLocal];
                for (std::size_t c = 0; c < Width; ++c) sum[c] = diagonal * own[c];
                for (std::size_t g = 0; g < h.groups.size(); ++g) {
                    // Every group exchanges two sites (checked at creation): the column is in the
                    // sector exactly when the row's bits there differ, and the entry is then the odd one.
                    const Sites s = group_sites[g];
                    if ((((state >> s.a) ^ (state >> s.b)) & 1u) == 0) continue;
                    const double entry = h.groups[g].entry[1];
                    if (entry == 0.0) continue;
                    const double* in = x + sector.index(state ^ h.groups[g].flip) * Width;
                    for (std::size_t c = 0; c < Width; ++c) sum[c] += entry * in[c];
                }
                for (std::size_t c = 0; c < Width; ++c) out[c] = sum[c];
            } else {
                for (std::size_t c = 0; c < w; ++c) out[c] = diagonal * own[c];
                for (std::size_t g = 0; g < h.groups.size(); ++g) {
                    const Sites s = group_sites[g];
                    if ((((state >> s.a) ^ (state >> s.b)) & 1u) == 0) continue;
                    const double entry = h.groups[g].entry[1];
                    if (entry == 0.0) continue;
                    const double* in = x + sector.index(state ^ h.groups[g].flip) * w;
                    for (std::size_t c = 0; c < w; ++c) out[c] += entry * in[c];
                }
            }
            if (row + 1 < dimension_) state = FixedWeightSector::next_state(state);
        }
    };
    switch (width) {
        case 1:
            rows(std::integral_constant<std::size_t, 1>{});
            return;
        case 2:
            rows(std::integral_constant<std::size_t, 2>{});
            return;
        default:
            rows(std::integral_constant<std::size_t, 0>{});
            return;
    }
}

CheckedCount spin_operator_bytes(std::uint64_t sites, const Sector& sector) noexcept {
    // The Hamiltonian twice (as compiled and in index coordinates) and lane values for at most every
    // diagonal term (one per site and per pair).
    const CheckedCount diagonal_terms = CheckedCount(sites) * sites + sites;
    return compiled_hamiltonian_bytes(sites) * 2 + sector_bytes(sites, sector) +
           diagonal_terms * (2 * SpinOperator::kLanes * 8) + sizeof(SpinOperator);
}

}  // namespace vendrel::krylov
