// Sector construction, ranking tables, and vectors moved between a sector and the full basis.
#include "krylov/sectors.hpp"

#include <algorithm>
#include <cmath>

namespace vendrel::krylov {

namespace {

// Refuses zero sites and counts above kMaxSites with one SiteLimit error, which every sector's
// create shares.
Result<void, OperatorError> check_sites(std::uint64_t sites) {
    if (sites == 0 || sites > kMaxSites) return fail<OperatorError>(operator_error::SiteLimit{sites, kMaxSites});
    return {};
}

}  // namespace

Result<FullSector, OperatorError> FullSector::create(std::uint64_t sites) {
    if (auto checked = check_sites(sites); !checked) return fail(std::move(checked.error()));
    return FullSector(sites);
}

Result<FixedWeightSector, OperatorError> FixedWeightSector::create(std::uint64_t sites, std::uint64_t weight) {
    if (auto checked = check_sites(sites); !checked) return fail(std::move(checked.error()));
    if (weight > sites) return fail<OperatorError>(operator_error::WeightOutOfRange{weight, sites});
    FixedWeightSector sector;
    sector.sites_ = sites;
    sector.weight_ = weight;
    // A state is ranked one byte, eight sites, at a time: 10 sites need 2 chunks.
    sector.chunks_ = (sites + 7) / 8;
    // Columns t = 0 .. weight: no rank term needs C(p, t) for t above the weight.
    const std::uint64_t columns = weight + 1;
    // C(p, t) by Pascal's rule; every value with p <= 62 fits in 64 bits.
    sector.binomial_.assign((sites + 1) * columns, 0);
    // Row p holds C(p, t). For p = 0 the inner loop does not run, so p - 1 never wraps.
    for (std::uint64_t p = 0; p <= sites; ++p) {
        sector.binomial_[p * columns] = 1;
        for (std::uint64_t t = 1; t <= weight && t <= p; ++t) {
            sector.binomial_[p * columns + t] = sector.binomial_[(p - 1) * columns + t - 1] +
                                                (t <= p - 1 ? sector.binomial_[(p - 1) * columns + t] : 0);
        }
    }
    // The sector holds C(sites, weight) states: 4 sites of weight 2 give 6.
    sector.dimension_ = sector.binomial_[sites * columns + weight];
    // A state's rank is the sum of C(p, t) over its Ones, p being a One's site and t its count
    // from the lowest site. Entry (chunk, below, byte) holds the part of that sum from the byte's
    // bits when `below` Ones lie in earlier chunks, so a state's rank is one table sum per chunk.
    // For 4 sites of weight 2, 0b0101 ranks C(0, 1) + C(2, 2) = 1.
    sector.rank_table_.assign(sector.chunks_ * columns * 256, 0);
    for (std::uint64_t chunk = 0; chunk < sector.chunks_; ++chunk) {
        for (std::uint64_t below = 0; below <= weight; ++below) {
            for (std::uint64_t byte = 0; byte < 256; ++byte) {
                std::uint64_t part = 0;
                std::uint64_t t = below;
                for (std::uint64_t bit = 0; bit < 8; ++bit) {
                    if (((byte >> bit) & 1u) == 0) continue;
                    ++t;
                    const std::uint64_t p = 8 * chunk + bit;
                    // Beyond the weight or the sites the byte cannot occur in a sector state.
                    if (t > weight || p >= sites) break;
                    part += sector.binomial_[p * columns + t];
                }
                // Laid out chunk-major, then by the Ones below, then by byte value.
                sector.rank_table_[(chunk * columns + below) * 256 + byte] = part;
            }
        }
    }
    return sector;
}

// Inverts the ranking for an index below dimension(): with 4 sites of weight 2 and index 1, p = 2
// is the largest with C(p, 2) <= 1, leaving 0, then p = 0 with C(0, 1) = 0, giving 0b0101. At
// weight 0 the loop does not run and the state is 0.
std::uint64_t FixedWeightSector::state(std::uint64_t index) const noexcept {
    // Greedy unranking: the highest One is the largest p with C(p, k) <= index, and so on down.
    const std::uint64_t columns = weight_ + 1;
    std::uint64_t state = 0;
    std::uint64_t rest = index;
    std::uint64_t p = sites_;
    for (std::uint64_t t = weight_; t >= 1; --t) {
        do {
            --p;
        } while (binomial_[p * columns + t] > rest);
        state |= std::uint64_t{1} << p;
        rest -= binomial_[p * columns + t];
    }
    return state;
}

Result<ParitySector, OperatorError> ParitySector::create(std::uint64_t sites, ParityOperator symmetry, Parity parity) {
    if (auto checked = check_sites(sites); !checked) return fail(std::move(checked.error()));
    return ParitySector(sites, symmetry, parity);
}

std::uint64_t sites(const Sector& sector) noexcept {
    return std::visit([](const auto& s) { return s.sites(); }, sector);
}

std::uint64_t dimension(const Sector& sector) noexcept {
    return std::visit([](const auto& s) { return s.dimension(); }, sector);
}

CheckedCount sector_bytes(std::uint64_t sites, const Sector& sector) noexcept {
    // Only a fixed-weight sector holds tables; the other sectors cost no heap bytes.
    if (!std::holds_alternative<FixedWeightSector>(sector)) return 0;
    const std::uint64_t columns = std::get<FixedWeightSector>(sector).weight() + 1;
    // The rank table has (sites + 7) / 8 * columns * 256 entries and the binomial table (sites +
    // 1) * columns, all of 8 bytes. For 10 sites of weight 2 this is 12288 + 264 = 12552 bytes,
    // and CheckedCount carries any overflow to the caller.
    return CheckedCount((sites + 7) / 8) * columns * 256 * 8 + CheckedCount(sites + 1) * columns * 8;
}

namespace {

Result<void, OperatorError> check_lengths(const Sector& sector, std::size_t vector, std::size_t full,
                                          std::size_t width) {
    // The sector vector must hold dimension * width values and the full one 2^sites * width; the
    // sector vector is checked first, so a mismatch there is reported before the full one.
    const CheckedCount expected = CheckedCount(dimension(sector)) * width;
    if (expected.overflowed() || expected.value() != vector) {
        return fail<OperatorError>(operator_error::VectorLength{expected.value(), vector});
    }
    const CheckedCount expected_full = CheckedCount(std::uint64_t{1} << sites(sector)) * width;
    if (expected_full.overflowed() || expected_full.value() != full) {
        return fail<OperatorError>(operator_error::VectorLength{expected_full.value(), full});
    }
    return {};
}

}  // namespace

Result<void, OperatorError> expand_to_full(const Sector& sector, std::span<const double> vector, std::span<double> full,
                                           std::size_t width) {
    if (auto checked = check_lengths(sector, vector.size(), full.size(), width); !checked) {
        return fail(std::move(checked.error()));
    }
    const std::uint64_t rows = dimension(sector);
    // Under a global flip, sector row r stands for the pair of full states r and its complement r
    // ^ all, each with the same value or, for odd parity, with opposite signs.
    if (const auto* parity = std::get_if<ParitySector>(&sector);
        parity != nullptr && parity->symmetry() == ParityOperator::GlobalFlip) {
        // 1 / sqrt(2) on each of the two entries keeps the norm: v becomes v / sqrt(2) twice.
        const double scale = 1.0 / std::sqrt(2.0);
        const std::uint64_t all = (std::uint64_t{1} << parity->sites()) - 1;
        for (std::uint64_t row = 0; row < rows; ++row) {
            for (std::size_t c = 0; c < width; ++c) {
                const double value = vector[row * width + c] * scale;
                full[row * width + c] = value;
                full[(row ^ all) * width + c] = parity->parity() == Parity::Odd ? -value : value;
            }
        }
        return {};
    }
    // Only the sector's states are written below, so every other full entry must start at zero.
    std::fill(full.begin(), full.end(), 0.0);
    std::visit(
        [&](const auto& s) {
            for (std::uint64_t row = 0; row < rows; ++row) {
                const std::uint64_t state = s.state(row);
                for (std::size_t c = 0; c < width; ++c) full[state * width + c] = vector[row * width + c];
            }
        },
        sector);
    return {};
}

Result<void, OperatorError> project_from_full(const Sector& sector, std::span<const double> full,
                                              std::span<double> vector, std::size_t width) {
    if (auto checked = check_lengths(sector, vector.size(), full.size(), width); !checked) {
        return fail(std::move(checked.error()));
    }
    const std::uint64_t rows = dimension(sector);
    if (const auto* parity = std::get_if<ParitySector>(&sector);
        parity != nullptr && parity->symmetry() == ParityOperator::GlobalFlip) {
        const double scale = 1.0 / std::sqrt(2.0);
        const std::uint64_t all = (std::uint64_t{1} << parity->sites()) - 1;
        for (std::uint64_t row = 0; row < rows; ++row) {
            for (std::size_t c = 0; c < width; ++c) {
                // Applies the adjoint of the expansion: an odd row v, expanded to v / sqrt(2) and
                // -v / sqrt(2), projects back to (v / sqrt(2) + v / sqrt(2)) / sqrt(2) = v.
                const double partner = full[(row ^ all) * width + c];
                const double sum = parity->parity() == Parity::Odd ? full[row * width + c] - partner
                                                                   : full[row * width + c] + partner;
                vector[row * width + c] = sum * scale;
            }
        }
        return {};
    }
    std::visit(
        [&](const auto& s) {
            for (std::uint64_t row = 0; row < rows; ++row) {
                const std::uint64_t state = s.state(row);
                // Reads back only the sector's states; weight in any other full entry is dropped.
                for (std::size_t c = 0; c < width; ++c) vector[row * width + c] = full[state * width + c];
            }
        },
        sector);
    return {};
}

}  // namespace vendrel::krylov
