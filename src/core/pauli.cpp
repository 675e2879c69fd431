// Canonicalisation of Pauli strings and their action on basis states.
#include "core/pauli.hpp"

#include <algorithm>

#include "common/work_poll.hpp"

namespace vendrel::core {

// Identity factors are removed before the sort, so an identity never counts toward a duplicate
// site: {(1, X), (1, I)} is accepted as X1, and a string of identities only becomes the empty
// string.
Result<PauliString, OperatorError> PauliString::create(std::vector<PauliFactor> factors) {
    // The factors are the caller's, in any number; the tests and comparisons report themselves.
    WorkPoll poll;
    std::erase_if(factors, [&poll](const PauliFactor& factor) {
        poll(1);
        return factor.pauli == Pauli::I;
    });
    stable_sort_with_polls(
        factors, [](const PauliFactor& a, const PauliFactor& b) { return a.site <=> b.site; }, 1, poll);
    // Two factors on one site are refused even where they could be multiplied out.
    for (std::size_t index = 1; index < factors.size(); ++index) {
        poll(1);
        // After the stable sort, factors on the same site are adjacent; {(2, Z), (0, X), (2, Y)}
        // sorts to (0, X), (2, Z), (2, Y) and reports DuplicateSupport at site 2.
        if (factors[index - 1].site == factors[index].site) {
            return fail<OperatorError>(operator_error::DuplicateSupport{factors[index].site});
        }
    }
    return PauliString(std::move(factors));
}

// Works on a copy of the bits and applies the factors in canonical site order, multiplying the
// phase as it goes. X flips a bit; Y flips it with phase i from Zero and -i otherwise; Z keeps the
// bit and multiplies by its eigenvalue. A factor site at or past the state's length fails,
// reporting that length as the site count.
Result<std::pair<BasisState, Complex>, OperatorError> PauliString::apply(const BasisState& state) const {
    std::vector<BasisBit> bits(state.bits().begin(), state.bits().end());
    Complex coefficient{1.0, 0.0};
    WorkPoll poll;
    for (const PauliFactor& factor : factors_) {
        poll(1);
        const std::uint32_t site = factor.site.get();
        if (site >= bits.size()) {
            return fail<OperatorError>(operator_error::SiteOutOfRange{factor.site, bits.size()});
        }
        BasisBit& bit = bits[site];
        switch (factor.pauli) {
            case Pauli::I:
                break;
            case Pauli::X:
                bit = flip(bit);
                break;
            case Pauli::Y:
                coefficient = coefficient * (bit == BasisBit::Zero ? Complex{0.0, 1.0} : Complex{0.0, -1.0});
                bit = flip(bit);
                break;
            case Pauli::Z:
                coefficient = coefficient * Complex{static_cast<double>(pauli_eigenvalue(bit)), 0.0};
                break;
        }
    }
    auto mapped = BasisState::from_bits(bits);
    // A refusal by from_bits is reported as StateLength, with the input length as expected and 0
    // as actual.
    if (!mapped) return fail<OperatorError>(operator_error::StateLength{state.len(), 0});
    return std::pair<BasisState, Complex>{std::move(*mapped), coefficient};
}

}  // namespace vendrel::core
