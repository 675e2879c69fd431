// One-pass Z moments: block tables of the low sites, block totals as the weights of the higher sites.
#include "krylov/z_moments.hpp"

#include <algorithm>
#include <array>

#include "common/work_poll.hpp"

namespace vendrel::krylov {

namespace {

// z_i z_j sign of a state on two sites: negative when exactly one of them is One.
[[nodiscard]] inline bool differ(std::uint64_t state, std::uint64_t i, std::uint64_t j) noexcept {
    return (((state >> i) ^ (state >> j)) & 1u) != 0;
}

// The sums of a table of probabilities over all 2^sites states, summed in state order: the last level.
void sums_of_table(const double* table, std::uint64_t sites, ZSums& sums, std::uint64_t offset) {
    const std::uint64_t states = std::uint64_t{1} << sites;
    const std::uint64_t n = sums.site.size();
    double total = 0.0;
    for (std::uint64_t s = 0; s < states; ++s) total += table[s];
    for (std::uint64_t i = 0; i < sites; ++i) {
        double sum = 0.0;
        for (std::uint64_t s = 0; s < states; ++s) sum += ((s >> i) & 1u) != 0 ? -table[s] : table[s];
        sums.site[offset + i] = sum;
        for (std::uint64_t j = i + 1; j < sites; ++j) {
            double pair = 0.0;
            for (std::uint64_t s = 0; s < states; ++s) pair += differ(s, i, j) ? -table[s] : table[s];
            sums.pair[(offset + i) * n + offset + j] = pair;
        }
    }
    // Every level's weights sum to the same total; the last level's sum is the one kept.
    sums.total = total;
}

void sums_of_weights(const double* weights, std::uint64_t sites, ZSums& sums, std::uint64_t offset);

// The sums of sites [offset, offset + sites) of the weights that `block` hands out, 2^8 at a time;
// block(h, p) writes the 2^8 probabilities of the states whose higher sites are h. The higher sites'
// weights then go through the same procedure (or the table sums once they fit one block).
template <class Block>
void sums_of_level(Block&& block, std::uint64_t sites, ZSums& sums, std::uint64_t offset) {
    constexpr std::uint64_t low_sites = kZBlockSites;
    constexpr std::uint64_t lanes = std::uint64_t{1} << low_sites;
    const std::uint64_t n = sums.site.size();
    const std::uint64_t high_sites = sites - low_sites;
    const std::uint64_t blocks = std::uint64_t{1} << high_sites;
    std::vector<double> low_table(lanes, 0.0);
    std::vector<double> high_weights(blocks, 0.0);
    std::vector<double> cross(low_sites * high_sites, 0.0);
    alignas(64) std::array<double, lanes> p{};
    WorkPoll poll;
    for (std::uint64_t h = 0; h < blocks; ++h) {
        poll(lanes * (low_sites + 4) + low_sites * high_sites);
        block(h, p.data());
        std::array<double, low_sites> signed_sums{};
        double block_total = 0.0;
        for (std::uint64_t l = 0; l < lanes; ++l) {
            const double value = p[l];
            block_total += value;
            low_table[l] += value;
            for (std::uint64_t i = 0; i < low_sites; ++i) signed_sums[i] += ((l >> i) & 1u) != 0 ? -value : value;
        }
        high_weights[h] = block_total;
        for (std::uint64_t i = 0; i < low_sites; ++i) {
            for (std::uint64_t j = 0; j < high_sites; ++j) {
                cross[i * high_sites + j] += ((h >> j) & 1u) != 0 ? -signed_sums[i] : signed_sums[i];
            }
        }
    }
    // The low sites' own sums come from the table, the pairs across from the signed sums; the total
    // and the higher sites from the weights, at the next level.
    for (std::uint64_t i = 0; i < low_sites; ++i) {
        double sum = 0.0;
        for (std::uint64_t l = 0; l < lanes; ++l) sum += ((l >> i) & 1u) != 0 ? -low_table[l] : low_table[l];
        sums.site[offset + i] = sum;
        for (std::uint64_t j = i + 1; j < low_sites; ++j) {
            double pair = 0.0;
            for (std::uint64_t l = 0; l < lanes; ++l) pair += differ(l, i, j) ? -low_table[l] : low_table[l];
            sums.pair[(offset + i) * n + offset + j] = pair;
        }
        for (std::uint64_t j = 0; j < high_sites; ++j) {
            sums.pair[(offset + i) * n + offset + low_sites + j] = cross[i * high_sites + j];
        }
    }
    low_table = {};
    cross = {};
    const double* weights = high_weights.data();
    if (high_sites <= low_sites) {
        sums_of_table(weights, high_sites, sums, offset + low_sites);
        return;
    }
    sums_of_weights(weights, high_sites, sums, offset + low_sites);
}

// The sums of weights already in memory (the block totals of the level below), more than one block.
void sums_of_weights(const double* weights, std::uint64_t sites, ZSums& sums, std::uint64_t offset) {
    constexpr std::uint64_t lanes = std::uint64_t{1} << kZBlockSites;
    sums_of_level([weights](std::uint64_t h, double* out) { std::copy_n(weights + h * lanes, lanes, out); }, sites,
                  sums, offset);
}

}  // namespace

ZSums z_sums(const double* state, std::uint64_t sites, std::size_t width) {
    ZSums sums{0.0, std::vector<double>(sites, 0.0), std::vector<double>(sites * sites, 0.0)};
    if (sites <= kZBlockSites) {
        const std::uint64_t states = std::uint64_t{1} << sites;
        std::vector<double> table(states);
        for (std::uint64_t s = 0; s < states; ++s) {
            const double re = state[s * width];
            table[s] = width == 2 ? re * re + state[s * width + 1] * state[s * width + 1] : re * re;
        }
        sums_of_table(table.data(), sites, sums, 0);
    } else {
        constexpr std::uint64_t lanes = std::uint64_t{1} << kZBlockSites;
        if (width == 2) {
            sums_of_level(
                [state](std::uint64_t h, double* p) {
                    const double* block = state + h * lanes * 2;
                    for (std::uint64_t l = 0; l < lanes; ++l) {
                        p[l] = block[2 * l] * block[2 * l] + block[2 * l + 1] * block[2 * l + 1];
                    }
                },
                sites, sums, 0);
        } else {
            sums_of_level(
                [state](std::uint64_t h, double* p) {
                    const double* block = state + h * lanes;
                    for (std::uint64_t l = 0; l < lanes; ++l) p[l] = block[l] * block[l];
                },
                sites, sums, 0);
        }
    }
    // Mirror the upper triangle; the diagonal is the total (z_i z_i = 1).
    for (std::uint64_t i = 0; i < sites; ++i) {
        sums.pair[i * sites + i] = sums.total;
        for (std::uint64_t j = i + 1; j < sites; ++j) sums.pair[j * sites + i] = sums.pair[i * sites + j];
    }
    return sums;
}

CheckedCount z_sums_bytes(std::uint64_t sites) noexcept {
    // The weights of each level: 2^(n-8) + 2^(n-16) + ... < 2^(n-7), plus the small tables and result.
    const std::uint64_t levels = sites > kZBlockSites ? std::uint64_t{1} << (sites - kZBlockSites + 1) : 0;
    return CheckedCount(levels) * 8 + CheckedCount(sites) * sites * 16 + (std::uint64_t{1} << kZBlockSites) * 16 +
           kZBlockSites * sites * 8;
}

}  // namespace vendrel::krylov
