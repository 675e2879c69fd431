// An observable summed over the sites, with its per-site density.
#pragma once

#include <cstdint>

#include "common/result.hpp"
#include "exact/exact_error.hpp"

namespace vendrel::exact {

/// An observable summed over the sites and its per-site density; the total is finite.
class ObservableValue {
public:
    [[nodiscard]] double total() const { return total_; }
    [[nodiscard]] double density() const { return density_; }

private:
    friend Result<ObservableValue, ExactError> observable_value(double total, std::uint64_t sites);
    ObservableValue(double total, double density) : total_(total), density_(density) {}
    double total_;
    double density_;
};

/// total and total / sites. InvalidParameter "site count" for 0 sites, "observable" for a
/// non-finite total.
[[nodiscard]] Result<ObservableValue, ExactError> observable_value(double total, std::uint64_t sites);

}  // namespace vendrel::exact
