// The unnormalised Walsh-Hadamard transform and the rotation of a state into the Z frame of an axis.
#include "krylov/axis_rotation.hpp"

#include <algorithm>
#include <bit>

#include "common/work_poll.hpp"

namespace vendrel::krylov {

namespace {

// Sites transformed inside one block of rows that stays in cache (2^12 rows of up to two values).
constexpr std::uint64_t kCacheSites = 12;

// The butterfly of site `bit` on the rows [first, first + count) (count a multiple of 2^(bit+1)).
inline void butterflies(double* values, std::uint64_t first, std::uint64_t count, std::uint64_t bit,
                        std::size_t width) {
    const std::uint64_t half = std::uint64_t{1} << bit;
    for (std::uint64_t start = first; start < first + count; start += 2 * half) {
        double* low = values + start * width;
        double* high = values + (start + half) * width;
        for (std::uint64_t u = 0; u < half * width; ++u) {
            const double a = low[u];
            const double c = high[u];
            low[u] = a + c;
            high[u] = a - c;
        }
    }
}

}  // namespace

void walsh_hadamard(double* values, std::uint64_t sites, std::size_t width) {
    const std::uint64_t rows = std::uint64_t{1} << sites;
    const std::uint64_t cache_sites = std::min(sites, kCacheSites);
    const std::uint64_t block = std::uint64_t{1} << cache_sites;
    WorkPoll poll;
    for (std::uint64_t first = 0; first < rows; first += block) {
        poll(block * width * cache_sites);
        for (std::uint64_t bit = 0; bit < cache_sites; ++bit) butterflies(values, first, block, bit, width);
    }
    // Two sites per pass: the four rows s, s + 2^b, s + 2^(b+1), s + 2^b + 2^(b+1) go through site b and
    // then site b + 1, the same operations two passes would do.
    std::uint64_t bit = cache_sites;
    for (; bit + 1 < sites; bit += 2) {
        const std::uint64_t half = std::uint64_t{1} << bit;
        for (std::uint64_t start = 0; start < rows; start += 4 * half) {
            poll(4 * half * width);
            double* r0 = values + start * width;
            double* r1 = values + (start + half) * width;
            double* r2 = values + (start + 2 * half) * width;
            double* r3 = values + (start + 3 * half) * width;
            for (std::uint64_t u = 0; u < half * width; ++u) {
                const double t0 = r0[u] + r1[u];
                const double t1 = r0[u] - r1[u];
                const double t2 = r2[u] + r3[u];
                const double t3 = r2[u] - r3[u];
                r0[u] = t0 + t2;
                r1[u] = t1 + t3;
                r2[u] = t0 - t2;
                r3[u] = t1 - t3;
            }
        }
    }
    if (bit < sites) {
        const std::uint64_t half = std::uint64_t{1} << bit;
        for (std::uint64_t first = 0; first < rows; first += 2 * half) {
            poll(2 * half * width);
            butterflies(values, first, 2 * half, bit, width);
        }
    }
}

void rotate_into_z_frame(const double* state, std::uint64_t sites, std::size_t width, core::PhysicalAxis axis,
                         double* rotated) {
    const std::uint64_t rows = std::uint64_t{1} << sites;
    WorkPoll poll;
    if (axis != core::PhysicalAxis::Y) {
        for (std::uint64_t first = 0; first < rows * width; first += kWorkBetweenPolls) {
            const std::uint64_t count = std::min<std::uint64_t>(kWorkBetweenPolls, rows * width - first);
            std::copy_n(state + first, count, rotated + first);
            poll(count);
        }
        if (axis == core::PhysicalAxis::X) walsh_hadamard(rotated, sites, width);
        return;
    }
    // (re + i im) (-i)^k for k = 0, 1, 2, 3: (re, im), (im, -re), (-re, -im), (-im, re); exact.
    for (std::uint64_t s = 0; s < rows; ++s) {
        if (s % 4096 == 0) poll(4096 * 2);
        const double re = state[s * width];
        const double im = width == 2 ? state[s * width + 1] : 0.0;
        double* out = rotated + s * 2;
        switch (std::popcount(s) & 3) {
            case 0:
                out[0] = re;
                out[1] = im;
                break;
            case 1:
                out[0] = im;
                out[1] = -re;
                break;
            case 2:
                out[0] = -re;
                out[1] = -im;
                break;
            default:
                out[0] = -im;
                out[1] = re;
                break;
        }
    }
    walsh_hadamard(rotated, sites, 2);
}

}  // namespace vendrel::krylov
