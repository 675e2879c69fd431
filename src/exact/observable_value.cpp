// The total of an observable over the sites and its density, refused when not finite.
#include "exact/observable_value.hpp"

#include <cmath>

namespace vendrel::exact {

Result<ObservableValue, ExactError> observable_value(double total, std::uint64_t sites) {
    if (sites == 0) return fail<ExactError>(exact_error::InvalidParameter{"site count"});
    if (!std::isfinite(total)) return fail<ExactError>(exact_error::InvalidParameter{"observable"});
    return ObservableValue(total, total / static_cast<double>(sites));
}

}  // namespace vendrel::exact
