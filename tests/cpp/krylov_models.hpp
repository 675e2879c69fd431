// Random model inputs and the dense matrices the exact library builds from them, for the Krylov tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/complex.hpp"
#include "core/dense_models.hpp"
#include "exact/reference/dense_expansion.hpp"
#include "exact/reference/exact_basis.hpp"

namespace vendrel::krylov::test_models {

inline core::SiteCount count(std::uint64_t n) { return *core::SiteCount::create(n); }

/// A symmetric coupling matrix with a zero diagonal: every pair drawn when `density` is 1, else each
/// pair kept with that probability (the rest exactly zero, so that bonds are missing).
inline std::vector<double> random_couplings(std::uint64_t n, double density, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> value(-1.5, 1.5);
    std::uniform_real_distribution<double> keep(0.0, 1.0);
    std::vector<double> couplings(n * n, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t j = i + 1; j < n; ++j) {
            const double v = keep(rng) < density ? value(rng) : 0.0;
            couplings[i * n + j] = v;
            couplings[j * n + i] = v;
        }
    }
    return couplings;
}

inline std::vector<double> random_values(std::uint64_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> values(n);
    for (double& v : values) v = value(rng);
    return values;
}

/// The periodic chain J_{i,i+1} = coupling.
inline std::vector<double> ring_couplings(std::uint64_t n, double coupling) {
    std::vector<double> couplings(n * n, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t j = (i + 1) % n;
        if (i == j) continue;
        couplings[i * n + j] = coupling;
        couplings[j * n + i] = coupling;
    }
    return couplings;
}

/// The real parts of the dense matrix of a model (its imaginary parts must all be zero), row-major.
inline std::vector<double> dense_real_matrix(const core::ResolvedModel& model) {
    auto basis = exact::reference::ExactBasis::full(model.hamiltonian().site_count());
    EXPECT_TRUE(basis);
    auto matrix = exact::reference::dense_matrix(model.hamiltonian(), *basis);
    EXPECT_TRUE(matrix);
    std::vector<double> real;
    for (const Complex& entry : matrix->data()) {
        EXPECT_EQ(entry.im, 0.0);
        real.push_back(entry.re);
    }
    return real;
}

}  // namespace vendrel::krylov::test_models
