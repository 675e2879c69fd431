// Direct action of Hamiltonians on the full basis: dense fill and matrix-free products.
#include "exact/full_basis_operator.hpp"

#include "common/checked_count.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "common/work_poll.hpp"
#include "core/basis.hpp"
#include "exact/vector_checks.hpp"

namespace vendrel::exact {

Complex pauli_phase(std::uint8_t i_power, std::uint64_t sign_sites, std::uint64_t state) {
    static constexpr Complex kPowers[4] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
    const bool negate = (std::popcount(state & sign_sites) & 1) != 0;
    return kPowers[(i_power + (negate ? 2 : 0)) & 3];
}

Result<FullBasisOperator, ExactError> FullBasisOperator::compile(const core::Hamiltonian& h) {
    if (auto enumeration = core::FullBasis::create(h.site_count()); !enumeration) {
        return fail<ExactError>(exact_error::Basis{std::move(enumeration.error())});
    }
    const std::uint64_t dimension = std::uint64_t{1} << h.site_count().get();
    if ((CheckedCount(dimension) * dimension).overflowed()) return fail<ExactError>(exact_error::DimensionOverflow{});
    FullBasisOperator op;
    op.dimension_ = dimension;
    op.constant_ = h.constant();
    std::vector<Term> diagonal;
    std::vector<Term> off_diagonal;
    // The terms are the caller's, in any number: every pass over them reports its work.
    WorkPoll poll;
    for (const core::HamiltonianTerm& term : h.terms()) {
        poll(term.string.factors().size() + 8);
        Term compiled{0, 0, {}};
        std::uint8_t i_power = 0;
        for (const core::PauliFactor& factor : term.string.factors()) {
            const std::uint64_t bit = std::uint64_t{1} << factor.site.get();
            switch (factor.pauli) {
                case core::Pauli::I:
                    break;
                case core::Pauli::X:
                    compiled.flip |= bit;
                    break;
                case core::Pauli::Y:
                    compiled.flip |= bit;
                    compiled.sign_sites |= bit;
                    i_power = static_cast<std::uint8_t>((i_power + 1) & 3);
                    break;
                case core::Pauli::Z:
                    compiled.sign_sites |= bit;
                    break;
            }
        }
        // pauli_phase of a state without, and of one with, a single sign site set.
        const std::uint64_t odd = compiled.sign_sites & (~compiled.sign_sites + 1);
        compiled.scaled[0] = term.coefficient * pauli_phase(i_power, compiled.sign_sites, 0);
        compiled.scaled[1] = odd == 0 ? compiled.scaled[0]
                                      : term.coefficient * pauli_phase(i_power, compiled.sign_sites, odd);
        (compiled.flip == 0 ? diagonal : off_diagonal).push_back(compiled);
    }
    // A stable sort keeps canonical term order among the terms that reach the same entry.
    stable_sort_with_polls(
        off_diagonal, [](const Term& a, const Term& b) { return a.flip <=> b.flip; }, 1, poll);
    op.diagonal_terms_ = static_cast<std::uint32_t>(diagonal.size());
    op.terms_ = std::move(diagonal);
    for (std::size_t index = 0; index < off_diagonal.size(); ++index) {
        const auto position = static_cast<std::uint32_t>(op.terms_.size());
        if (op.groups_.empty() || op.groups_.back().flip != off_diagonal[index].flip) {
            op.groups_.push_back(Group{off_diagonal[index].flip, position, position});
        }
        op.terms_.push_back(off_diagonal[index]);
        op.groups_.back().last = position + 1;
        poll(1);
    }
    for (std::uint32_t index = 0; index < op.diagonal_terms_; ++index) {
        poll(kDiagonalBlock);
        std::array<std::int64_t, kDiagonalBlock> parity{};
        for (std::uint64_t lane = 0; lane < kDiagonalBlock; ++lane) {
            parity[lane] = -static_cast<std::int64_t>(std::popcount(lane & op.terms_[index].sign_sites) & 1);
        }
        op.block_parity_.push_back(parity);
    }
    op.column_walk_ = choose_column_walk(op.groups_);
    switch (op.column_walk_) {
        case ColumnWalk::SingleSiteFlips:
        case ColumnWalk::FewSiteFlips:
            op.build_site_flips();
            break;
        case ColumnWalk::SplitTree:
            op.build_split_tree(0, static_cast<std::uint32_t>(op.groups_.size()), poll);
            break;
    }
    return op;
}

FullBasisOperator::ColumnWalk FullBasisOperator::choose_column_walk(std::span<const Group> groups) {
    const bool few_site_flips = std::ranges::all_of(
        groups, [](const Group& group) { return std::popcount(group.flip) <= 2 && group.last - group.first == 1; });
    if (!few_site_flips) return ColumnWalk::SplitTree;
    // The walk over single sites is a third faster than the one that also pairs them.
    const bool pairs = std::ranges::any_of(groups, [](const Group& group) { return std::popcount(group.flip) == 2; });
    return pairs ? ColumnWalk::FewSiteFlips : ColumnWalk::SingleSiteFlips;
}

void FullBasisOperator::build_site_flips() {
    if (groups_.empty()) return;
    SiteFlips& flips = site_flips_;
    flips.sites = static_cast<std::uint64_t>(std::countr_zero(dimension_));
    flips.terms.assign(flips.sites * flips.sites, Term{0, 0, {}});
    for (const Group& group : groups_) {
        const auto top = static_cast<std::uint64_t>(63 - std::countl_zero(group.flip));
        const std::uint64_t low = group.flip ^ (std::uint64_t{1} << top);
        flips.top_sites |= std::uint64_t{1} << top;
        if (low == 0) {
            flips.single_sites |= group.flip;
            flips.terms[flips.sites * top + top] = terms_[group.first];
        } else {
            flips.pair_low_sites[top] |= low;
            flips.terms[flips.sites * top + static_cast<std::uint64_t>(std::countr_zero(low))] = terms_[group.first];
        }
    }
}

std::uint32_t FullBasisOperator::build_split_tree(std::uint32_t first, std::uint32_t last, WorkPoll& poll) {
    poll(last - first);
    const auto index = static_cast<std::uint32_t>(split_tree_.size());
    split_tree_.push_back(SplitNode{first, 0, 0, 0, last - first == 1});
    if (last - first == 1) return index;
    // The flips are sorted: the highest bit in which a range differs is that of its first and last.
    const std::uint64_t differing = groups_[first].flip ^ groups_[last - 1].flip;
    const auto bit = static_cast<std::uint8_t>(63 - std::countl_zero(differing));
    std::uint32_t middle = first;
    while (((groups_[middle].flip >> bit) & 1u) == 0) ++middle;
    const std::uint32_t low = build_split_tree(first, middle, poll);
    const std::uint32_t high = build_split_tree(middle, last, poll);
    split_tree_[index].low = low;
    split_tree_[index].high = high;
    split_tree_[index].bit = bit;
    return index;
}

Complex FullBasisOperator::term_value(const Term& term, std::uint64_t state) {
    return term.scaled[std::popcount(state & term.sign_sites) & 1];
}

Complex FullBasisOperator::group_entry(const Group& group, std::uint64_t column) const {
    Complex entry = term_value(terms_[group.first], column);
    for (std::uint32_t index = group.first + 1; index < group.last; ++index) {
        entry += term_value(terms_[index], column);
    }
    return entry;
}

bool FullBasisOperator::has_diagonal_entries() const {
    return diagonal_terms_ > 0 || constant_.re != 0.0 || constant_.im != 0.0;
}

Complex FullBasisOperator::diagonal_entry(std::uint64_t row) const {
    Complex entry = constant_;
    for (std::uint32_t index = 0; index < diagonal_terms_; ++index) entry += term_value(terms_[index], row);
    return entry;
}

void FullBasisOperator::diagonal_block(const full_basis_kernels::Kernels& kernels, std::uint64_t first,
                                       Complex* out) const {
    kernels.diagonal_block(constant_, terms_.data(), block_parity_.data(), diagonal_terms_, first, out);
}

bool FullBasisOperator::has_real_entries() const {
    const auto real_values = [](const Term& term) { return term.scaled[0].im == 0.0 && term.scaled[1].im == 0.0; };
    return constant_.im == 0.0 && std::ranges::all_of(terms_, real_values);
}

Result<void, ExactError> FullBasisOperator::check_finite_entries() const {
    // A single term's entries are its two values, finite or not for every row alike; only sums can
    // overflow in some rows and not others.
    const auto finite_values = [](const Term& term) { return is_finite(term.scaled[0]) && is_finite(term.scaled[1]); };
    std::vector<Group> summed;
    for (const Group& group : groups_) {
        if (group.last - group.first > 1 || !finite_values(terms_[group.first])) summed.push_back(group);
    }
    const bool has_diagonal = has_diagonal_entries();
    const bool diagonal_sums = has_diagonal && (diagonal_terms_ > 0 || !is_finite(constant_));
    if (!diagonal_sums && summed.empty()) return {};
    const std::uint64_t row_work = diagonal_terms_ + 1 + summed.size();
    WorkPoll poll;
    const full_basis_kernels::Kernels& kernels = full_basis_kernels::best();
    Complex block[kDiagonalBlock];
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        poll(row_work);
        // The smallest column of the row holding a non-finite entry, if any.
        std::uint64_t column = dimension_;
        Complex value{};
        if (diagonal_sums) {
            Complex entry{};
            if (dimension_ < kDiagonalBlock) {
                entry = diagonal_entry(row);
            } else {
                if (row % kDiagonalBlock == 0) diagonal_block(kernels, row, block);
                entry = block[row % kDiagonalBlock];
            }
            if (!is_finite(entry)) {
                column = row;
                value = entry;
            }
        }
        for (const Group& group : summed) {
            const std::uint64_t other = row ^ group.flip;
            if (other >= column) continue;
            const Complex entry = group_entry(group, other);
            if (!is_finite(entry)) {
                column = other;
                value = entry;
            }
        }
        if (column != dimension_) return fail<ExactError>(exact_error::NonFiniteEntry{row, column, value});
    }
    return {};
}

void FullBasisOperator::fill_dense(std::span<Complex> storage, bool zeroed) const {
    const bool has_diagonal = has_diagonal_entries();
    // A row is cleared (d entries) and gets its diagonal and one entry per group. Zeroed storage is
    // cleared too, by the system, when the fill first writes to each of its fresh pages: the checks
    // count that clearing as if it were done here, however few entries a row writes.
    const std::uint64_t row_work = dimension_ + diagonal_terms_ + groups_.size() + 1;
    WorkPoll poll;
    const full_basis_kernels::Kernels& kernels = full_basis_kernels::best();
    Complex block[kDiagonalBlock];
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        poll(row_work);
        Complex* entries = storage.data() + row * dimension_;
        if (!zeroed) std::fill(entries, entries + dimension_, Complex{});
        if (has_diagonal) {
            if (dimension_ < kDiagonalBlock) {
                entries[row] = diagonal_entry(row);
            } else {
                if (row % kDiagonalBlock == 0) diagonal_block(kernels, row, block);
                entries[row] = block[row % kDiagonalBlock];
            }
        }
        for (const Group& group : groups_) {
            const std::uint64_t column = row ^ group.flip;
            entries[column] = group_entry(group, column);
        }
    }
}

void FullBasisOperator::add_product(const Term& term, std::uint64_t row, std::span<const Complex> vector,
                                    Complex& sum) {
    const std::uint64_t column = row ^ term.flip;
    sum += term_value(term, column) * vector[column];
}

template <class Diagonal, class Sink>
void FullBasisOperator::row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const {
    switch (column_walk_) {
        case ColumnWalk::SingleSiteFlips:
            single_site_row_sums(vector, diagonal, sink);
            return;
        case ColumnWalk::FewSiteFlips:
            few_site_row_sums(vector, diagonal, sink);
            return;
        case ColumnWalk::SplitTree:
            split_tree_row_sums(vector, diagonal, sink);
            return;
    }
}

template <class Diagonal, class Sink>
void FullBasisOperator::single_site_row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const {
    const bool has_diagonal = has_diagonal_entries();
    // A row visits every group at most once and may compute its diagonal entry from the terms.
    const std::uint64_t row_work = groups_.size() + diagonal_terms_ + 1;
    const SiteFlips& flips = site_flips_;
    WorkPoll poll;
    // Every flip is one site: the columns below the row are those of its One bits, highest bit first,
    // and those above it are those of its Zero bits, lowest first.
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        poll(row_work);
        Complex sum{};
        for (std::uint64_t below = row & flips.single_sites; below != 0;) {
            const auto site = static_cast<std::uint64_t>(63 - std::countl_zero(below));
            below ^= std::uint64_t{1} << site;
            add_product(flips.terms[flips.sites * site + site], row, vector, sum);
        }
        if (has_diagonal) sum += diagonal(row) * vector[row];
        for (std::uint64_t above = ~row & flips.single_sites; above != 0; above &= above - 1) {
            const auto site = static_cast<std::uint64_t>(std::countr_zero(above));
            add_product(flips.terms[flips.sites * site + site], row, vector, sum);
        }
        sink(row, sum);
    }
}

template <class Diagonal, class Sink>
void FullBasisOperator::few_site_row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const {
    const bool has_diagonal = has_diagonal_entries();
    const std::uint64_t row_work = groups_.size() + diagonal_terms_ + 1;
    const SiteFlips& flips = site_flips_;
    WorkPoll poll;
    // Every flip is one or two sites. A column row ^ flip whose highest flipped site is j lies below
    // the row when the row has a One at j, and the groups sharing j come in the order of their low site
    // i: first those where the row has a One at i, highest i first, then the one flipping j alone, then
    // those where the row has a Zero at i, lowest i first. Below the row the sites j come highest
    // first, above it lowest first.
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        poll(row_work);
        // Each flip reads its own stream of the vector, more streams than the processor follows:
        // every fourth row (a cache line of elements) asks for the lines two ahead.
        if (row % 4 == 0 && row + 8 < dimension_) {
            for (const Group& group : groups_) __builtin_prefetch(&vector[(row + 8) ^ group.flip]);
        }
        Complex sum{};
        const auto add_top_site = [&](int top) {
            const Term* pairs = flips.terms.data() + flips.sites * static_cast<std::uint64_t>(top);
            const std::uint64_t low = flips.pair_low_sites[top];
            for (std::uint64_t ones = row & low; ones != 0;) {
                const int site = 63 - std::countl_zero(ones);
                ones ^= std::uint64_t{1} << site;
                add_product(pairs[site], row, vector, sum);
            }
            if (((flips.single_sites >> top) & 1u) != 0) add_product(pairs[top], row, vector, sum);
            for (std::uint64_t zeros = ~row & low; zeros != 0; zeros &= zeros - 1) {
                add_product(pairs[std::countr_zero(zeros)], row, vector, sum);
            }
        };
        for (std::uint64_t below = row & flips.top_sites; below != 0;) {
            const int top = 63 - std::countl_zero(below);
            below ^= std::uint64_t{1} << top;
            add_top_site(top);
        }
        if (has_diagonal) sum += diagonal(row) * vector[row];
        for (std::uint64_t above = ~row & flips.top_sites; above != 0; above &= above - 1) {
            add_top_site(std::countr_zero(above));
        }
        sink(row, sum);
    }
}

template <class Diagonal, class Sink>
void FullBasisOperator::split_tree_row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const {
    const bool has_diagonal = has_diagonal_entries();
    const std::uint64_t row_work = groups_.size() + diagonal_terms_ + 1;
    WorkPoll poll;
    // Each split is on a lower bit than its parent's, so a path has at most 64 inner nodes and the
    // stack never holds more than 65; a fixed array keeps the row's sum in registers.
    std::array<std::uint32_t, 65> stack;
    std::size_t top = 0;
    for (std::uint64_t row = 0; row < dimension_; ++row) {
        poll(row_work);
        Complex sum{};
        bool diagonal_added = !has_diagonal;
        // The off-diagonal columns row ^ flip come out in increasing order from the split tree:
        // at each split the half whose flips agree with the row in that bit has the smaller columns.
        if (!split_tree_.empty()) stack[top++] = 0;
        while (top != 0) {
            const SplitNode& node = split_tree_[stack[--top]];
            if (node.leaf) {
                const Group& group = groups_[node.group];
                const std::uint64_t column = row ^ group.flip;
                if (!diagonal_added && row < column) {
                    sum += diagonal(row) * vector[row];
                    diagonal_added = true;
                }
                sum += group_entry(group, column) * vector[column];
                continue;
            }
            const bool row_bit = ((row >> node.bit) & 1u) != 0;
            // Pushed in reverse: the half visited first goes on top.
            stack[top++] = row_bit ? node.low : node.high;
            stack[top++] = row_bit ? node.high : node.low;
        }
        if (!diagonal_added) sum += diagonal(row) * vector[row];
        sink(row, sum);
    }
}

Result<std::vector<Complex>, ExactError> FullBasisOperator::apply(std::span<const Complex> vector) {
    if (auto checked = detail::check_product_vector(dimension_, vector); !checked) {
        return fail(std::move(checked.error()));
    }
    const bool has_diagonal = has_diagonal_entries();
    if (has_diagonal && diagonal_.empty()) {
        // Built aside and kept only once complete: an interrupt part way leaves no diagonal, and the
        // next product prepares it again rather than read a half-filled one.
        WorkPoll poll;
        std::vector<Complex> diagonal = filled_with_polls(dimension_, Complex{0.0, 0.0}, poll);
        if (dimension_ < kDiagonalBlock) {
            for (std::uint64_t row = 0; row < dimension_; ++row) diagonal[row] = diagonal_entry(row);
        } else {
            const full_basis_kernels::Kernels& kernels = full_basis_kernels::best();
            for (std::uint64_t row = 0; row < dimension_; row += kDiagonalBlock) {
                poll(kDiagonalBlock * (diagonal_terms_ + 1));
                diagonal_block(kernels, row, &diagonal[row]);
            }
        }
        diagonal_ = std::move(diagonal);
    }
    WorkPoll poll;
    std::vector<Complex> product = filled_with_polls(dimension_, Complex{0.0, 0.0}, poll);
    row_sums(
        vector, [&](std::uint64_t row) { return diagonal_[row]; },
        [&](std::uint64_t row, Complex sum) { product[row] = sum; });
    return product;
}

Result<Complex, ExactError> FullBasisOperator::inner_with_applied(std::span<const Complex> vector) const {
    if (vector.size() != dimension_) return fail<ExactError>(exact_error::Shape{dimension_, vector.size()});
    // dot's sum: from zero, conj(vector[row]) * row in row order. The elements are checked on the
    // way, in index order, so the first non-finite one is reported as check_product_vector would.
    Complex total{};
    std::uint64_t first_non_finite = dimension_;
    row_sums(
        vector, [&](std::uint64_t row) { return diagonal_entry(row); },
        [&](std::uint64_t row, Complex sum) {
            if (!is_finite(vector[row]) && first_non_finite == dimension_) first_non_finite = row;
            total += conj(vector[row]) * sum;
        });
    if (first_non_finite != dimension_) {
        return fail<ExactError>(exact_error::NonFiniteValue{"vector", first_non_finite, vector[first_non_finite]});
    }
    return total;
}

}  // namespace vendrel::exact
