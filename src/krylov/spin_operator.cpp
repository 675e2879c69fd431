// Matrix-free products of a compiled Hamiltonian on the full basis (rows side by side) and on sectors.
#include "krylov/spin_operator.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "common/work_poll.hpp"

namespace vendrel::krylov {

namespace {

constexpr std::uint64_t kLaneSites = std::countr_zero(SpinOperator::kLanes);

[[nodiscard]] inline bool odd_parity(std::uint64_t bits) noexcept { return (std::popcount(bits) & 1) != 0; }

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
    const auto& terms = hamiltonian_.diagonal;
    lane_terms_begin_ = terms.size();
    while (lane_terms_begin_ > 0 &&
           static_cast<std::uint64_t>(std::countr_zero(terms[lane_terms_begin_ - 1].sign_sites)) < kLaneSites) {
        --lane_terms_begin_;
    }
    // Per lane term: its value in each of the lowest states, then the same negated (for blocks whose
    // higher sites hold an odd number of its sign sites).
    for (std::size_t t = lane_terms_begin_; t < terms.size(); ++t) {
        for (int negated = 0; negated < 2; ++negated) {
            for (std::uint64_t lane = 0; lane < kLanes; ++lane) {
                const bool odd = odd_parity(lane & terms[t].sign_sites) != (negated == 1);
                lane_values_.push_back(odd ? -terms[t].coefficient : terms[t].coefficient);
            }
        }
    }
}

void SpinOperator::apply(std::span<const double> x, std::span<double> y, std::size_t width) const {
    const CheckedCount length = CheckedCount(dimension_) * width;
    if (length.overflowed() || x.size() != length.value() || y.size() != length.value()) wrong_vector_length();
    if (width == 0) return;
    std::visit(
        [&](const auto& sector) {
            using SectorType = std::decay_t<decltype(sector)>;
            if constexpr (std::is_same_v<SectorType, FullSector>) {
                if (dimension_ >= kLanes) {
                    apply_full(x.data(), y.data(), width);
                    return;
                }
            }
            apply_rows(sector, x.data(), y.data(), width);
        },
        sector_);
}

namespace {

// One block of kLanes rows of the full basis from `base`, `width` columns (a constant for the common
// widths, so that the inner loops are unrolled and vectorised).
template <std::size_t Width>
struct FullBlock {
    const CompiledHamiltonian& h;
    std::size_t shared_terms;
    const double* lane_values;
    std::size_t width;

    [[gnu::always_inline]] inline void operator()(std::uint64_t base, const double* x, double* y) const {
        constexpr std::uint64_t lanes = SpinOperator::kLanes;
        const std::size_t w = Width != 0 ? Width : width;
        // The terms on higher sites only are the same in every row of the block, and come first.
        double shared = h.constant;
        for (std::size_t t = 0; t < shared_terms; ++t) {
            const DiagonalTerm& term = h.diagonal[t];
            shared += odd_parity(base & term.sign_sites) ? -term.coefficient : term.coefficient;
        }
        alignas(64) double diagonal[lanes];
        for (std::uint64_t lane = 0; lane < lanes; ++lane) diagonal[lane] = shared;
        for (std::size_t t = shared_terms; t < h.diagonal.size(); ++t) {
            const double* values = lane_values + (t - shared_terms) * 2 * lanes +
                                   (odd_parity(base & h.diagonal[t].sign_sites) ? lanes : 0);
            for (std::uint64_t lane = 0; lane < lanes; ++lane) diagonal[lane] += values[lane];
        }
        double* out = y + base * w;
        const double* in = x + base * w;
        for (std::uint64_t lane = 0; lane < lanes; ++lane) {
            for (std::size_t c = 0; c < w; ++c) out[lane * w + c] = diagonal[lane] * in[lane * w + c];
        }
        for (const FlipGroup& group : h.groups) {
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
                const double entry = group.entry[source_odd != odd_parity(low_column & group.sign_sites) ? 1 : 0];
                if (entry == 0.0) continue;
                for (std::size_t c = 0; c < w; ++c) out[lane * w + c] += entry * column[low_column * w + c];
            }
        }
    }
};

template <std::size_t Width>
void full_rows(const FullBlock<Width>& block, std::uint64_t dimension, std::uint64_t block_work, const double* x,
               double* y) {
    WorkPoll poll;
    for (std::uint64_t base = 0; base < dimension; base += SpinOperator::kLanes) {
        poll(block_work);
        block(base, x, y);
    }
}

}  // namespace

void SpinOperator::apply_full(const double* x, double* y, std::size_t width) const {
    const std::uint64_t lane_terms = hamiltonian_.diagonal.size() - lane_terms_begin_;
    const std::uint64_t block_work =
        kLanes * width * (lane_terms + hamiltonian_.groups.size() + 1) + lane_terms_begin_;
    switch (width) {
        case 1:
            full_rows(FullBlock<1>{hamiltonian_, lane_terms_begin_, lane_values_.data(), width}, dimension_,
                      block_work, x, y);
            return;
        case 2:
            full_rows(FullBlock<2>{hamiltonian_, lane_terms_begin_, lane_values_.data(), width}, dimension_,
                      block_work, x, y);
            return;
        default:
            full_rows(FullBlock<0>{hamiltonian_, lane_terms_begin_, lane_values_.data(), width}, dimension_,
                      block_work, x, y);
            return;
    }
}

template <class SectorType>
void SpinOperator::apply_rows(const SectorType& sector, const double* x, double* y, std::size_t width) const {
    const CompiledHamiltonian& h = hamiltonian_;
    const std::uint64_t row_work = (h.diagonal.size() + h.groups.size() + 1) * width + 8;
    WorkPoll poll;
    std::uint64_t state = sector.state(0);
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        poll(row_work);
        const double diagonal = h.diagonal_entry(state);
        double* out = y + row * width;
        for (std::size_t c = 0; c < width; ++c) out[c] = diagonal * x[row * width + c];
        for (const FlipGroup& group : h.groups) {
            const std::uint64_t column = state ^ group.flip;
            const std::optional<SectorColumn> where = sector.column(column);
            if (!where) continue;
            double entry = group.entry[odd_parity(column & group.sign_sites) ? 1 : 0];
            if (entry == 0.0) continue;
            if (where->negate) entry = -entry;
            const double* in = x + where->index * width;
            for (std::size_t c = 0; c < width; ++c) out[c] += entry * in[c];
        }
        if (row + 1 == dimension_) break;
        if constexpr (std::is_same_v<SectorType, FixedWeightSector>) {
            state = FixedWeightSector::next_state(state);
        } else {
            state = sector.state(row + 1);
        }
    }
}

CheckedCount spin_operator_bytes(std::uint64_t sites, const Sector& sector) noexcept {
    // At most one lane term per pair with a site below log2(kLanes), and per single site.
    const CheckedCount lane_terms = CheckedCount(sites) * kLaneSites + sites;
    return compiled_hamiltonian_bytes(sites) + sector_bytes(sites, sector) + lane_terms * (2 * SpinOperator::kLanes * 8) +
           sizeof(SpinOperator);
}

}  // namespace vendrel::krylov
