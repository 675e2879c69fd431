// Prints digests of the bits of many rotation angles and of a few complete eigensystems, to be compared
// between runs where the C library picks different builds of its math functions.
//
// Lines: "fma <0|1|->" (the x86 processor's; "-" elsewhere), "libm <digest>" (the C library's atan2, cos
// and sin on the same arguments: the control, which should move when the C library's choice moves), then
// "angles <group> <digest>" and "eigensystem <dimension> <real|complex> <digest>", which must not.
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/complex.hpp"
#include "exact/dense_matrix.hpp"
#include "exact/eigensolver.hpp"
#include "exact/rotation_angle.hpp"

namespace {

using vendrel::Complex;

// FNV-1a over the 64-bit patterns fed in.
class Digest {
public:
    void add(double value) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        for (int byte = 0; byte < 8; ++byte) {
            state_ ^= (bits >> (8 * byte)) & 0xffu;
            state_ *= 0x100000001b3u;
        }
    }
    [[nodiscard]] std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = 0xcbf29ce484222325u;
};

// Doubles drawn from raw generator bits only, so the arguments do not depend on the standard
// library's distributions.
double unit_interval(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1p-53; }

double signed_log_uniform(std::mt19937_64& rng, double low_exponent, double high_exponent) {
    const double magnitude = std::exp2(low_exponent + (high_exponent - low_exponent) * unit_interval(rng));
    return (rng() & 1) != 0 ? -magnitude : magnitude;
}

struct Pivot {
    double app, aqq, apq;
};

// Half the pivots as a solver meets them (diagonals of matrix scale, often equal; pivots down to
// 1e-13), half spread over 2^-60 .. 2^60.
std::vector<Pivot> pivots(std::size_t count) {
    std::mt19937_64 rng(0x5eed0001);
    std::vector<Pivot> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (k % 2 == 0) {
            const double app = signed_log_uniform(rng, -10.0, 4.0);
            const double aqq = rng() % 4 == 0 ? app : signed_log_uniform(rng, -10.0, 4.0);
            out.push_back({app, aqq, signed_log_uniform(rng, -43.0, 4.0)});
        } else {
            out.push_back({signed_log_uniform(rng, -60.0, 60.0), signed_log_uniform(rng, -60.0, 60.0),
                           signed_log_uniform(rng, -60.0, 60.0)});
        }
    }
    return out;
}

vendrel::exact::DenseMatrix random_hermitian(std::uint64_t n, bool real, std::mt19937_64& rng) {
    std::vector<Complex> data(n * n);
    for (std::uint64_t r = 0; r < n; ++r) {
        data[r * n + r] = Complex{2.0 * unit_interval(rng) - 1.0, 0.0};
        for (std::uint64_t c = r + 1; c < n; ++c) {
            data[r * n + c] = Complex{2.0 * unit_interval(rng) - 1.0, real ? 0.0 : 2.0 * unit_interval(rng) - 1.0};
            data[c * n + r] = Complex{data[r * n + c].re, -data[r * n + c].im};
        }
    }
    auto matrix = vendrel::exact::DenseMatrix::from_data(n, std::move(data));
    if (!matrix) {
        std::fprintf(stderr, "rotation_bits_probe: building a %" PRIu64 " by %" PRIu64 " matrix failed\n", n, n);
        std::exit(2);
    }
    return *std::move(matrix);
}

}  // namespace

int main() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    std::printf("fma %d\n", __builtin_cpu_supports("fma") ? 1 : 0);
#else
    // GCC asks the processor for its features on x86 only.
    std::printf("fma -\n");
#endif

    constexpr std::size_t kGroups = 16, kPerGroup = 8192;
    const std::vector<Pivot> all = pivots(kGroups * kPerGroup);

    Digest libm;
    for (const Pivot& p : all) {
        const double phi = 0.5 * std::atan2(2.0 * p.apq, p.aqq - p.app);
        libm.add(std::cos(phi));
        libm.add(std::sin(phi));
    }
    std::printf("libm %016" PRIx64 "\n", libm.value());

    for (std::size_t group = 0; group < kGroups; ++group) {
        Digest digest;
        for (std::size_t k = group * kPerGroup; k < (group + 1) * kPerGroup; ++k) {
            const auto [c, s] = vendrel::exact::plane_rotation(all[k].app, all[k].aqq, all[k].apq);
            digest.add(c);
            digest.add(s);
        }
        std::printf("angles %zu %016" PRIx64 "\n", group, digest.value());
    }

    struct Case {
        std::uint64_t dimension;
        bool real;
    };
    // Real matrices take the half-size solver, complex ones the full embedding.
    const Case cases[] = {{16, false}, {16, true}, {32, false},  {48, true},
                          {64, false}, {96, true}, {128, false}, {128, true}};
    std::mt19937_64 rng(0x5eed0002);
    for (const Case& c : cases) {
        const auto matrix = random_hermitian(c.dimension, c.real, rng);
        const auto system = vendrel::exact::diagonalize_hermitian(matrix);
        if (!system) {
            std::printf("eigensystem %" PRIu64 " %s failed: %s\n", c.dimension, c.real ? "real" : "complex",
                        vendrel::exact::to_string(system.error()).c_str());
            continue;
        }
        Digest digest;
        for (double value : system->values) digest.add(value);
        for (const auto& vector : system->vectors) {
            for (const Complex& element : vector) {
                digest.add(element.re);
                digest.add(element.im);
            }
        }
        for (double residual : system->residuals) digest.add(residual);
        std::printf("eigensystem %" PRIu64 " %s %016" PRIx64 "\n", c.dimension, c.real ? "real" : "complex",
                    digest.value());
    }
    return 0;
}
