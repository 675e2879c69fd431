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

constexpr std::uint64_t kLaneSites = std::countr_zero(SpinOperator::kLanes);

// The parity of a word by folding (the baseline x86-64 has no population count), and of a number
// below 64 by one shift of a constant whose bit v is the parity of v.
[[nodiscard]] inline bool odd_parity(std::uint64_t bits) noexcept {
    bits ^= bits >> 32;
    bits ^= bits >> 16;
    bits ^= bits >> 8;
    bits ^= bits >> 4;
    return ((0x6996u >> (bits & 0xFu)) & 1u) != 0;
}
static_assert(SpinOperator::kLanes == 64);
[[nodiscard]] inline bool odd_lane_parity(std::uint64_t lane_bits) noexcept {
    return ((0x6996966996696996ULL >> lane_bits) & 1u) != 0;
}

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
    if (sites(sector) != h.sites) return fail<OperatorError>(operator_error::SiteLimit{h.sites, sites(sector)});
    if (auto conserved = check_conserved(h, sector, family); !conserved) return fail(std::move(conserved.error()));
    return SpinOperator(std::move(h), std::move(sector));
}

SpinOperator::SpinOperator(CompiledHamiltonian h, Sector sector)
    : hamiltonian_(std::move(h)), sector_(std::move(sector)), dimension_(krylov::dimension(sector_)) {
    if (!std::holds_alternative<FixedWeightSector>(sector_)) index_space_ = index_space(hamiltonian_, sector_);
}

SpinOperator::IndexSpace SpinOperator::index_space(const CompiledHamiltonian& h, const Sector& sector) {
    IndexSpace space;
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
    space.constant_flips = std::ranges::all_of(space.groups,
                                               [](const FlipGroup& group) { return group.sign_sites == 0; });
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

// The diagonal part of a block: out[lane] = (diagonal entry of row base + lane) * x[base + lane].
template <std::size_t Width, class Space>
[[gnu::always_inline]] inline void diagonal_block(const Space& space, std::size_t w, std::uint64_t base,
                                                  const double* x, double* out) {
    constexpr std::uint64_t lanes = SpinOperator::kLanes;
    // The terms on higher bits only are the same in every row of the block, and come first.
    double shared = space.constant;
    for (std::size_t t = 0; t < space.shared_terms; ++t) {
        const DiagonalTerm& term = space.diagonal[t];
        shared += odd_parity(base & term.sign_sites) ? -term.coefficient : term.coefficient;
    }
    alignas(64) double diagonal[lanes];
    for (std::uint64_t lane = 0; lane < lanes; ++lane) diagonal[lane] = shared;
    for (std::size_t t = space.shared_terms; t < space.diagonal.size(); ++t) {
        const double* values = space.lane_values.data() + (t - space.shared_terms) * 2 * lanes +
                               (odd_parity(base & space.diagonal[t].sign_sites) ? lanes : 0);
        for (std::uint64_t lane = 0; lane < lanes; ++lane) diagonal[lane] += values[lane];
    }
    const double* in = x + base * w;
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
        for (std::size_t c = 0; c < w; ++c) out[lane * w + c] = diagonal[lane] * in[lane * w + c];
    }
}

// One block of kLanes rows from `base`, `width` columns (a constant for the common widths, so that the
// inner loops are unrolled and vectorised).
// Two doubles side by side: GCC's generic vectors, one register where the target has them and plain
// pairs elsewhere; products and sums lane by lane, the same bits as scalar code.
using Pair = double __attribute__((vector_size(16)));
using PairIndex = std::int64_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Pair load_pair(const double* p) noexcept {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store_pair(double* p, Pair v) noexcept { std::memcpy(p, &v, sizeof v); }

// The groups [first_group, last_group) of a block whose groups have no sign sites, for one or two
// values per row: eight values (a cache line) at a time stay in four pairs through all groups. Value
// e = row * Width + c meets the value e ^ (flip * Width): its line's bit 0 swaps within a pair, bits
// 1 and 2 choose the pair, the higher bits the line.
template <std::size_t Width, class Space>
[[gnu::always_inline]] inline void constant_flip_lines(const Space& space, std::uint64_t base, const double* x,
                                                       double* out, std::size_t first_group, std::size_t last_group) {
    constexpr std::uint64_t shift = Width == 2 ? 1 : 0;
    const std::uint64_t first_value = base * Width;
    for (std::uint64_t line = 0; line < SpinOperator::kLanes * Width; line += 8) {
        Pair sum[4];
        for (int r = 0; r < 4; ++r) sum[r] = load_pair(out + line + 2 * r);
        for (std::size_t g = first_group; g < last_group; ++g) {
            const FlipGroup& group = space.groups[g];
            const double entry = group.entry[0];
            if (entry == 0.0) continue;
            const std::uint64_t flip = group.flip << shift;
            const double* source = x + (((first_value + line) ^ flip) & ~std::uint64_t{7});
            const std::uint64_t pair_flip = (flip >> 1) & 3;
            Pair v[4];
            for (int r = 0; r < 4; ++r) v[r] = load_pair(source + 2 * r);
            if ((flip & 1u) != 0) {
                for (int r = 0; r < 4; ++r) v[r] = __builtin_shuffle(v[r], PairIndex{1, 0});
            }
            const Pair scale = {entry, entry};
            for (std::uint64_t r = 0; r < 4; ++r) sum[r] += scale * v[r ^ pair_flip];
        }
        for (int r = 0; r < 4; ++r) store_pair(out + line + 2 * r, sum[r]);
    }
}

template <std::size_t Width, class Space>
[[gnu::always_inline]] inline void lane_block(const Space& space, std::size_t width, std::uint64_t base,
                                              const double* x, double* y, std::size_t first_group,
                                              std::size_t last_group, bool with_diagonal) {
    constexpr std::uint64_t lanes = SpinOperator::kLanes;
    const std::size_t w = Width != 0 ? Width : width;
    double* out = y + base * w;
    if (with_diagonal) diagonal_block<Width>(space, w, base, x, out);
    if constexpr (Width == 1 || Width == 2) {
        if (space.constant_flips) {
            constant_flip_lines<Width>(space, base, x, out, first_group, last_group);
            return;
        }
    }
    for (std::size_t g = first_group; g < last_group; ++g) {
        const FlipGroup& group = space.groups[g];
        const std::uint64_t low_flip = group.flip & (lanes - 1);
        const std::uint64_t source = (base ^ group.flip) & ~(lanes - 1);
        const double* column = x + source * w;
        if (group.sign_sites == 0) {
            const double entry = group.entry[0];
            if (entry == 0.0) continue;
            // Within runs of the flip's lowest bit, the columns of consecutive rows are consecutive.
            const std::uint64_t run = low_flip == 0 ? lanes : (low_flip & (~low_flip + 1));
            for (std::uint64_t first = 0; first < lanes; first += run) {
                double* o = out + first * w;
                const double* c = column + (first ^ low_flip) * w;
                for (std::size_t u = 0; u < run * w; ++u) o[u] += entry * c[u];
            }
            continue;
        }
        const bool source_odd = odd_parity(source & group.sign_sites);
        for (std::uint64_t lane = 0; lane < lanes; ++lane) {
            const std::uint64_t low_column = lane ^ low_flip;
            const double entry = group.entry[source_odd != odd_lane_parity(low_column & group.sign_sites) ? 1 : 0];
            if (entry == 0.0) continue;
            for (std::size_t c = 0; c < w; ++c) out[lane * w + c] += entry * column[low_column * w + c];
        }
    }
}

// The index bits whose flips the first pass takes (rows in order, the partners within 2^14 rows, in
// cache), and the bits each later pass takes (its rows visited in tiles of 2^10 blocks that differ in
// just those bits, so that their partners are in cache too).
constexpr std::uint64_t kFirstPassBits = 14;
constexpr std::uint64_t kPassBits = 10;

// Every row gets its diagonal product and its groups in order: the first pass the diagonal and the
// groups whose highest flipped bit is below kFirstPassBits, each later pass the next groups (sorted by
// flip, hence by highest bit) whose highest bit lies in its range. A row's sum is the same sequence
// of additions whatever the passes, so the bits are those of one pass.
template <std::size_t Width, class Space>
void lane_rows(const Space& space, std::size_t width, std::uint64_t dimension, const double* x, double* y) {
    constexpr std::uint64_t lanes = SpinOperator::kLanes;
    const auto highest_bit = [](std::uint64_t flip) { return static_cast<std::uint64_t>(63 - std::countl_zero(flip)); };
    // The end of the run of groups from `g` whose highest bit is below `bit`.
    const auto groups_below = [&](std::size_t g, std::uint64_t bit) {
        while (g < space.groups.size() && highest_bit(space.groups[g].flip) < bit) ++g;
        return g;
    };
    const std::uint64_t lane_terms = space.diagonal.size() - space.shared_terms;
    WorkPoll poll;
    std::uint64_t low = std::min(space.bits, kFirstPassBits);
    std::size_t first_group;
    std::size_t last_group = groups_below(0, low);
    const std::uint64_t first_work = lanes * width * (lane_terms + last_group + 1);
    for (std::uint64_t base = 0; base < dimension; base += lanes) {
        poll(first_work);
        lane_block<Width>(space, width, base, x, y, 0, last_group, true);
    }
    while (low < space.bits) {
        const std::uint64_t high = std::min(space.bits, low + kPassBits);
        first_group = last_group;
        last_group = high == space.bits ? space.groups.size() : groups_below(first_group, high);
        const std::uint64_t work = lanes * width * (last_group - first_group + 1);
        if (first_group != last_group) {
            // Tiles: the bits outside [low, high) fixed (outer), those inside varying (inner).
            const std::uint64_t inside = ((std::uint64_t{1} << high) - 1) ^ ((std::uint64_t{1} << low) - 1);
            for (std::uint64_t outer = 0; outer < dimension; outer += lanes) {
                if ((outer & inside) != 0) continue;
                for (std::uint64_t h = 0; h < (std::uint64_t{1} << (high - low)); ++h) {
                    poll(work);
                    lane_block<Width>(space, width, outer | (h << low), x, y, first_group, last_group, false);
                }
            }
        }
        low = high;
    }
}

}  // namespace

void SpinOperator::apply_lanes(const double* x, double* y, std::size_t width) const {
    switch (width) {
        case 1:
            lane_rows<1>(index_space_, width, dimension_, x, y);
            return;
        case 2:
            lane_rows<2>(index_space_, width, dimension_, x, y);
            return;
        default:
            lane_rows<0>(index_space_, width, dimension_, x, y);
            return;
    }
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
