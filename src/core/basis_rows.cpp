// Writing basis states as byte rows, eight or sixteen sites at a time, in the enumerations' order.
#include "core/basis_rows.hpp"
#include "common/assign_or_return.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "common/work_poll.hpp"
#include "core/basis.hpp"

namespace vendrel::core {
namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "the byte expansion is laid out for little- and big-endian words");

// Where the byte of site `bit` (0 .. 7) sits in a word that is copied to memory: the word's lowest
// byte comes first in memory on a little-endian processor and last on a big-endian one.
constexpr std::uint64_t byte_shift(std::uint64_t bit) {
    return 8 * (std::endian::native == std::endian::little ? bit : 7 - bit);
}

// Eight sites at a time: entry b holds the bits of b as eight bytes of 0 or 1 that, once the word is
// copied to memory, put site 0 first.
constexpr std::array<std::uint64_t, 256> kByteExpansion = [] {
    std::array<std::uint64_t, 256> table{};
    for (std::uint64_t b = 0; b < 256; ++b) {
        for (std::uint64_t bit = 0; bit < 8; ++bit) table[b] |= ((b >> bit) & 1u) << byte_shift(bit);
    }
    return table;
}();

// Writes the sites of a packed word run as bytes, eight at a time.
void expand_bits(std::uint64_t bits, std::uint8_t* row, std::uint64_t count) {
    std::uint64_t done = 0;
    for (; done + 8 <= count; done += 8, bits >>= 8) {
        const std::uint64_t bytes = kByteExpansion[bits & 0xFF];
        std::memcpy(row + done, &bytes, 8);  // a fixed size: one store, not a library call
    }
    for (; done < count; ++done, bits >>= 1) row[done] = static_cast<std::uint8_t>(bits & 1u);
}

// Sixteen bytes of a row, kept in a register.
typedef std::uint64_t Bytes16 __attribute__((vector_size(16)));

// The sites `first` .. `first` + 15 of the packed Ones `bits` as sixteen bytes of 0 or 1.
Bytes16 expand_sixteen(std::uint64_t bits, std::uint64_t first) {
    const std::uint64_t run = bits >> first;
    return Bytes16{kByteExpansion[run & 0xFF], kByteExpansion[(run >> 8) & 0xFF]};
}

// Writes rows `row`, `row + sites`, ... for lowest = 0 .. upper - 1: the Ones `above` (packed, sites 16
// to 64) and a One at `lowest`; returns the row after the last. The rows are stored from registers,
// the first `Chunks` sixteen-byte pieces and the last (overlapping) one: building them in memory would
// make each template's bytes go through a store and a wider load, which the processor cannot forward.
template <unsigned Chunks>
std::uint8_t* write_rows(std::uint8_t* row, std::uint64_t above, std::uint64_t sites, std::uint64_t upper,
                         WorkPoll& poll) {
    Bytes16 chunks[Chunks];
    for (unsigned c = 0; c < Chunks; ++c) chunks[c] = expand_sixteen(above, 16 * c);
    const Bytes16 last = expand_sixteen(above, sites - 16);
    for (std::uint64_t lowest = 0; lowest < upper; ++lowest, row += sites) {
        poll(sites);
        for (unsigned c = 0; c < Chunks; ++c) std::memcpy(row + 16 * c, &chunks[c], 16);
        std::memcpy(row + sites - 16, &last, 16);
        row[lowest] = 1;
    }
    return row;
}

std::uint8_t* write_rows(std::uint8_t* row, std::uint64_t above, std::uint64_t sites, std::uint64_t upper,
                         WorkPoll& poll) {
    switch (sites / 16) {
        case 1:
            return write_rows<1>(row, above, sites, upper, poll);
        case 2:
            return write_rows<2>(row, above, sites, upper, poll);
        case 3:
            return write_rows<3>(row, above, sites, upper, poll);
        default:
            return write_rows<4>(row, above, sites, upper, poll);
    }
}

// Any number of sites: the template as bytes in memory.
std::uint8_t* write_rows(std::uint8_t* row, const std::vector<std::uint8_t>& pattern, std::uint64_t upper,
                         WorkPoll& poll) {
    const std::uint64_t sites = pattern.size();
    for (std::uint64_t lowest = 0; lowest < upper; ++lowest, row += sites) {
        poll(sites);
        std::memcpy(row, pattern.data(), sites);
        row[lowest] = 1;
    }
    return row;
}

void write_full_rows(std::uint8_t* row, std::uint64_t sites) {
    WorkPoll poll;
    for (std::uint64_t k = 0; k < (std::uint64_t{1} << sites); ++k, row += sites) {
        poll(sites);
        expand_bits(k, row, sites);
    }
}

// The rows of weight `weight`: a template holds the Ones above the lowest one, and each row is the
// template with the lowest One added at every site below them. The templates are the states of weight
// - 1 on sites 1 .. sites - 1, taken in the order advance_positions gives.
void write_sector_rows(std::uint8_t* row, std::uint64_t sites, std::uint64_t weight) {
    if (weight == 0) {
        std::memset(row, 0, sites);
        return;
    }
    const bool packed = sites >= 16 && sites <= 64;
    std::vector<std::uint8_t> pattern(packed ? 0 : sites, 0);
    std::uint64_t above = 0;
    // Places and clears a One of the template, `site` counted from site 1.
    const auto set = [&](std::uint64_t site, bool one) {
        const std::uint64_t position = site + 1;
        if (packed) {
            above = one ? above | std::uint64_t{1} << position : above & ~(std::uint64_t{1} << position);
        } else {
            pattern[position] = one ? 1 : 0;
        }
    };
    std::vector<std::uint64_t> template_ones(weight - 1);
    for (std::uint64_t i = 0; i < weight - 1; ++i) {
        template_ones[i] = i;
        set(i, true);
    }
    WorkPoll poll;
    for (;;) {
        const std::uint64_t upper = weight > 1 ? template_ones[0] + 1 : sites;
        row = packed ? write_rows(row, above, sites, upper, poll) : write_rows(row, pattern, upper, poll);
        const auto moved = advance_positions(template_ones, sites - 1);
        if (!moved) return;
        // Before the move the Ones 0 .. moved sat side by side just below the moved One's new site.
        const std::uint64_t top = template_ones[*moved];
        for (std::uint64_t i = 0; i <= *moved; ++i) set(top - 1 - *moved + i, false);
        for (std::uint64_t i = 0; i <= *moved; ++i) set(template_ones[i], true);
    }
}

}  // namespace

Result<BasisRows, BasisError> BasisRows::plan(std::uint64_t site_count, std::optional<std::uint64_t> weight) {
    VENDREL_ASSIGN_OR_RETURN(const SiteCount sites, SiteCount::create(site_count), fail);
    if (!weight) {
        VENDREL_RETURN_IF_ERROR(FullBasis::create(sites), fail);
        return BasisRows(sites, weight, CheckedCount(std::uint64_t{1} << site_count));
    }
    VENDREL_RETURN_IF_ERROR(SectorBasis::check(sites, *weight), fail);
    return BasisRows(sites, weight, CheckedCount::from(binomial(site_count, *weight)));
}

CheckedCount BasisRows::workspace_bytes() const {
    if (!weight_) return 0;
    return bytes_of<std::uint64_t>(*weight_) + CheckedCount(sites_.get());
}

void BasisRows::write(std::span<std::uint8_t> out) const {
    if (weight_) {
        write_sector_rows(out.data(), sites_.get(), *weight_);
    } else {
        write_full_rows(out.data(), sites_.get());
    }
}

}  // namespace vendrel::core
