// Validating constructors and parsers of the identifier types.
#include "core/identifiers.hpp"

#include <cstdint>
#include <string>

#include "common/checked_count.hpp"

namespace vendrel::core {

// Any value above 2^32 - 1 fails to narrow. For example, 4294967296 gives IdentifierOverflow
// carrying the unnarrowed value.
Result<SiteId, BasisError> SiteId::try_from_usize(std::uint64_t value) {
    const auto narrowed = CheckedCount(value).narrow<std::uint32_t>();
    if (!narrowed) return fail<BasisError>(basis_error::IdentifierOverflow{value});
    return SiteId(*narrowed);
}

// Only zero is refused; this function sets no upper bound.
Result<SiteCount, BasisError> SiteCount::create(std::uint64_t count) {
    if (count == 0) return fail<BasisError>(basis_error::EmptySystem{});
    return SiteCount(count);
}

Result<void, BasisError> SiteCount::validate(SiteId site) const {
    // The valid identifiers are 0 to count - 1. With a count of 4, site 3 passes and site 4 fails.
    if (site.get() < count_) return {};
    return fail<BasisError>(basis_error::SiteOutOfRange{site.get(), count_});
}

namespace {

// The position of each text is the enum value of both axis types. Both parsing and as_str index by
// it, so reordering these texts would change what every axis means.
constexpr std::string_view kAxisTexts[] = {"x", "y", "z"};

// The comparison is byte-wise and exact: nothing is trimmed or case-folded.
template <class Axis>
Result<Axis, BasisError> parse_axis(std::string_view text) {
    for (std::uint8_t index = 0; index < 3; ++index) {
        // The loop index is cast straight to the enum, so "x" parses to value 0.
        if (text == kAxisTexts[index]) return static_cast<Axis>(index);
    }
    return fail<BasisError>(basis_error::InvalidAxis{std::string(text)});
}

}  // namespace

// The array is indexed without a range check, so the value must be below 3.
std::string_view as_str(PhysicalAxis axis) { return kAxisTexts[static_cast<std::uint8_t>(axis)]; }
std::string_view as_str(SimulationBasis basis) { return kAxisTexts[static_cast<std::uint8_t>(basis)]; }

Result<PhysicalAxis, BasisError> parse_physical_axis(std::string_view text) { return parse_axis<PhysicalAxis>(text); }

Result<SimulationBasis, BasisError> parse_simulation_basis(std::string_view text) {
    return parse_axis<SimulationBasis>(text);
}

}  // namespace vendrel::core
