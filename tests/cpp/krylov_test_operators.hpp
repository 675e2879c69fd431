// The operators the Krylov tests apply: a dense symmetric matrix and the transverse-field Ising chain or
// ring, each entry of an image summed in a fixed order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/work_poll.hpp"
#include "krylov/symmetric_operator.hpp"

namespace vendrel::testing {

/// A dense real symmetric matrix, row-major; each entry of y summed over the columns in order, for any
/// width. Its norm bound is the largest absolute row sum.
class DenseSymmetric final : public krylov::SymmetricOperator {
public:
    DenseSymmetric(std::size_t dimension, std::vector<double> entries)
        : dimension_(dimension), entries_(std::move(entries)) {
        for (std::size_t row = 0; row < dimension_; ++row) {
            double sum = 0.0;
            for (std::size_t k = 0; k < dimension_; ++k) sum += std::fabs(entries_[row * dimension_ + k]);
            bound_ = std::max(bound_, sum);
        }
    }
    [[nodiscard]] std::size_t dimension() const noexcept override { return dimension_; }
    [[nodiscard]] double norm_bound() const noexcept override { return bound_; }
    void apply(std::span<const double> x, std::span<double> y, std::size_t width) const override {
        for (std::size_t row = 0; row < dimension_; ++row) {
            for (std::size_t column = 0; column < width; ++column) {
                double sum = 0.0;
                for (std::size_t k = 0; k < dimension_; ++k)
                    sum += entries_[row * dimension_ + k] * x[k * width + column];
                y[row * width + column] = sum;
            }
        }
    }
    [[nodiscard]] const std::vector<double>& entries() const { return entries_; }

private:
    std::size_t dimension_;
    std::vector<double> entries_;
    double bound_ = 0.0;
};

/// The transverse-field Ising chain H = -J sum Z_i Z_{i+1} - h sum X_i on `sites` sites, open or a ring,
/// site i the bit i of the basis index, applied matrix-free with interrupt polls.
class IsingChain final : public krylov::SymmetricOperator {
public:
    IsingChain(std::size_t sites, double coupling, double field, bool ring = false)
        : sites_(sites), bonds_(ring ? sites : sites - 1), coupling_(coupling), field_(field) {}
    [[nodiscard]] std::size_t dimension() const noexcept override { return std::size_t{1} << sites_; }
    [[nodiscard]] double norm_bound() const noexcept override {
        return std::fabs(coupling_) * static_cast<double>(bonds_) + std::fabs(field_) * static_cast<double>(sites_);
    }
    void apply(std::span<const double> x, std::span<double> y, std::size_t width) const override {
        WorkPoll poll;
        for (std::size_t state = 0; state < dimension(); ++state) {
            poll(sites_ * width);
            double bonds = 0.0;
            for (std::size_t i = 0; i < bonds_; ++i) {
                bonds += ((state >> i) & 1) == ((state >> ((i + 1) % sites_)) & 1) ? 1.0 : -1.0;
            }
            for (std::size_t column = 0; column < width; ++column) {
                double sum = -coupling_ * bonds * x[state * width + column];
                for (std::size_t i = 0; i < sites_; ++i)
                    sum += -field_ * x[(state ^ (std::size_t{1} << i)) * width + column];
                y[state * width + column] = sum;
            }
        }
    }
    /// A ring's ground energy from its free fermions: the even-parity sector with antiperiodic momenta.
    [[nodiscard]] double ring_ground_energy() const {
        const double pi = std::acos(-1.0);
        double e = 0.0;
        for (std::size_t m = 0; m < sites_; ++m) {
            e -= std::sqrt(coupling_ * coupling_ + field_ * field_ -
                           2.0 * coupling_ * field_ *
                               std::cos((2.0 * static_cast<double>(m) + 1.0) * pi / static_cast<double>(sites_)));
        }
        return e;
    }

private:
    std::size_t sites_;
    std::size_t bonds_;
    double coupling_;
    double field_;
};

}  // namespace vendrel::testing
