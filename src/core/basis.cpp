// Packing, incrementing and enumerating computational basis states in the canonical order.
#include "core/basis.hpp"

#include <algorithm>
#include <limits>

#include "common/work_poll.hpp"

namespace vendrel::core {

// After step i the value is C(n - k + i, i): n = 5, k = 2 gives 4, then 4 · 5 / 2 = 10.
std::optional<std::uint64_t> binomial(std::uint64_t n, std::uint64_t k) {
    // C(n, k) equals C(n, n - k), so the loop runs at most n / 2 steps.
    if (k > n - k) k = n - k;
    unsigned __int128 value = 1;
    for (std::uint64_t i = 1; i <= k; ++i) {
        value = value * (n - k + i) / i;  // exact: a product of i consecutive integers is divisible by i!
        // Each intermediate C(n - k + i, i) is at most the final C(n, k), so the first one beyond
        // 64 bits already decides the answer.
        if (value > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

// Finds the lowest One with a free site above it, meaning below the next One, or below `sites` for
// the top one. With 4 sites, {0, 1} becomes {0, 2} and returns 1, then {1, 2} and returns 0.
std::optional<std::size_t> advance_positions(std::span<std::uint64_t> positions, std::uint64_t sites) {
    for (std::size_t index = 0; index < positions.size(); ++index) {
        const std::uint64_t upper = index + 1 < positions.size() ? positions[index + 1] : sites;
        if (positions[index] + 1 < upper) {
            positions[index] += 1;
            // The Ones below the moved one drop to sites 0 .. index - 1, which gives the smallest
            // integer with that One moved.
            for (std::size_t lower = 0; lower < index; ++lower) positions[lower] = lower;
            return index;
        }
    }
    return std::nullopt;
}

Result<BasisState, BasisError> BasisState::from_bits(std::span<const BasisBit> bits) {
    if (bits.empty()) return fail<BasisError>(basis_error::EmptySystem{});
    return BasisState(std::vector<BasisBit>(bits.begin(), bits.end()));
}

Result<PackedState, BasisError> BasisState::pack() const { return PackedState::from_bits(bits_); }

Result<PackedState, BasisError> PackedState::from_bits(std::span<const BasisBit> bits) {
    auto count = SiteCount::create(bits.size());
    if (!count) return fail(count.error());
    // Words start at zero, so only Ones are set and the bits above the site count stay zero.
    std::vector<std::uint64_t> words(word_count(bits.size()), 0);
    // A word at a time, so that a state of a huge site count still reaches a check for an interrupt.
    WorkPoll poll;
    for (std::size_t first = 0; first < bits.size(); first += 64) {
        const std::size_t end = std::min<std::size_t>(first + 64, bits.size());
        for (std::size_t index = first; index < end; ++index) {
            if (bits[index] == BasisBit::One) words[index / 64] |= std::uint64_t{1} << (index % 64);
        }
        poll(end - first);
    }
    return PackedState(*count, std::move(words));
}

PackedState PackedState::zero(SiteCount site_count) {
    return PackedState(site_count, std::vector<std::uint64_t>(word_count(site_count.get()), 0));
}

Result<BasisBit, BasisError> PackedState::bit(std::uint64_t site) const {
    if (site < site_count_.get()) {
        return ((words_[site / 64] >> (site % 64)) & 1u) != 0 ? BasisBit::One : BasisBit::Zero;
    }
    // A site past the count that is also beyond 32 bits becomes IdentifierOverflow, because
    // SiteOutOfRange holds the site in 32 bits.
    if (site > std::numeric_limits<std::uint32_t>::max()) {
        return fail<BasisError>(basis_error::IdentifierOverflow{site});
    }
    return fail<BasisError>(basis_error::SiteOutOfRange{static_cast<std::uint32_t>(site), site_count_.get()});
}

bool PackedState::increment() {
    bool carry = true;
    for (std::uint64_t& word : words_) {
        if (!carry) break;
        word += 1;
        carry = word == 0;
    }
    // Wrapping past the last word, or reaching 2^n in the valid bits of the last word, ends the cycle.
    if (carry || (words_.back() & ~valid_mask(site_count_.get())) != 0) {
        // With 3 sites, 7 becomes 8, whose bit 3 lies outside the mask, so the state resets to all
        // Zero and true is returned.
        for (std::uint64_t& word : words_) word = 0;
        return true;
    }
    return false;
}

Result<FullBasis, BasisError> FullBasis::create(SiteCount site_count) {
    // Below 64 sites the dimension 2^n fits in 64 bits.
    if (site_count.get() >= 64) return fail<BasisError>(basis_error::DimensionOverflow{"full basis dimension"});
    return FullBasis(PackedState::zero(site_count));
}

std::optional<PackedState> FullBasis::next() {
    if (done_) return std::nullopt;
    // Copying before advancing lets the call whose increment wraps still return the last state; 2
    // sites give 0, 1, 2, 3, then nothing.
    PackedState state = current_;
    done_ = current_.increment();
    return state;
}

Result<void, BasisError> SectorBasis::check(SiteCount site_count, std::uint64_t weight) {
    if (weight > site_count.get()) {
        return fail<BasisError>(basis_error::WeightOutOfRange{weight, site_count.get()});
    }
    return {};
}

Result<SectorBasis, BasisError> SectorBasis::create(SiteCount site_count, std::uint64_t weight) {
    if (auto checked = check(site_count, weight); !checked) return fail(std::move(checked.error()));
    std::vector<std::uint64_t> positions(weight);
    WorkPoll poll;
    for (std::uint64_t index = 0; index < weight; ++index) {
        positions[index] = index;
        poll(1);
    }
    return SectorBasis(site_count, std::move(positions));
}

std::optional<std::span<const std::uint64_t>> SectorBasis::next_positions() {
    if (done_) return std::nullopt;
    // handed_out_ keeps the returned view on the current state while positions_ moves on, with no
    // allocation.
    std::copy(positions_.begin(), positions_.end(), handed_out_.begin());

    // On the last state the positions stay unchanged and the enumeration ends; weight 0 yields
    // exactly one empty state.
    if (!advance_positions(positions_, site_count_.get())) done_ = true;
    return std::span<const std::uint64_t>(handed_out_);
}

std::optional<PackedState> SectorBasis::next() {
    auto positions = next_positions();
    if (!positions) return std::nullopt;
    std::vector<std::uint64_t> words(word_count(site_count_.get()), 0);
    for (std::uint64_t position : *positions) words[position / 64] |= std::uint64_t{1} << (position % 64);
    return PackedState::from_words(site_count_, std::move(words));
}

}  // namespace vendrel::core
