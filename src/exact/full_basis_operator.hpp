// Hamiltonians acting on the full basis directly, with no basis table and no dense matrix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/complex.hpp"
#include "common/result.hpp"
#include "common/work_poll.hpp"
#include "core/hamiltonian.hpp"
#include "exact/exact_error.hpp"
#include "exact/full_basis_kernels.hpp"

namespace vendrel::exact {

/// A Hamiltonian compiled for the full basis of n < 64 sites, where a state's index is its integer
/// value. It produces the same entries and products as the dense route (reference::dense_matrix over
/// reference::ExactBasis::full), bit for bit apart from the sign of zeros: every entry is the constant
/// (on the diagonal) followed by the term contributions in canonical term order, and every row of a product
/// sums entry * vector in increasing column order, the zero entries contributing nothing.
class FullBasisOperator {
public:
    /// How a product reaches the off-diagonal columns of a row in increasing column order; chosen
    /// once, by compile, from the flips of the terms.
    enum class ColumnWalk : std::uint8_t {
        /// Every flip is one term on one site (the TFIM in the z basis): the row's bits in order.
        SingleSiteFlips,
        /// Every flip is one term on one or two sites (the TFIM in the x basis): the row's bits in
        /// order, each highest site with the lower sites paired with it.
        FewSiteFlips,
        /// Any other Hamiltonian: a tree over the sorted flips, split at the bits where they differ.
        SplitTree,
    };

    /// Refuses what the dense route refuses before expanding: 64 sites or more (as the full basis
    /// does) and a dimension whose square overflows (DimensionOverflow).
    static Result<FullBasisOperator, ExactError> compile(const core::Hamiltonian& h);

    [[nodiscard]] std::uint64_t dimension() const { return dimension_; }

    /// The walk the products of this operator take.
    [[nodiscard]] ColumnWalk column_walk() const { return column_walk_; }

    /// Whether every entry is real: the constant and every term's two values have zero imaginary
    /// parts (an entry is a sum of them). A matrix whose complex parts cancel counts as complex.
    [[nodiscard]] bool has_real_entries() const;

    /// NonFiniteEntry for the first entry in row-major order that fill_dense would write as a
    /// non-finite value, without writing the matrix: the terms are finite, but a diagonal entry or the
    /// entry that several terms reach may sum beyond the largest double. Reads the diagonal and the
    /// entries of flips with more than one term, each computed as fill_dense computes it.
    [[nodiscard]] Result<void, ExactError> check_finite_entries() const;

    /// Writes the dense matrix into row-major storage of dimension^2 entries. Storage that is not
    /// `zeroed` already is cleared row by row, just before each row is filled, while it is in cache.
    /// The interrupt check is asked as often either way (zeroed fresh pages are cleared as they are
    /// first touched). When it stops the fill (vendrel::Interrupted), the storage is partly written.
    void fill_dense(std::span<Complex> storage, bool zeroed) const;

    /// The product with a vector, as DenseMatrix::apply: Shape for a wrong length, NonFiniteValue
    /// ("vector") at the first non-finite element. Prepares the diagonal on first use.
    [[nodiscard]] Result<std::vector<Complex>, ExactError> apply(std::span<const Complex> vector);

    /// dot(vector, apply(vector)) to the bit, without the product: each row's sum is formed as apply
    /// forms it and met at once by the conjugate of the vector's element, in row order. The errors of
    /// apply.
    [[nodiscard]] Result<Complex, ExactError> inner_with_applied(std::span<const Complex> vector) const;

private:
    using Term = full_basis_kernels::Term;
    // The terms that reach the same column from a row, kept in canonical term order.
    struct Group {
        std::uint64_t flip;
        std::uint32_t first;
        std::uint32_t last;
    };
    // A node of the split tree over the sorted off-diagonal flips: a leaf holds one group; an inner
    // node splits its range at the highest bit in which its flips differ.
    struct SplitNode {
        std::uint32_t group;  // the leaf's group
        std::uint32_t low;    // inner nodes: the child whose flips have `bit` clear
        std::uint32_t high;   // inner nodes: the child whose flips have `bit` set
        std::uint8_t bit;
        bool leaf;
    };
    // The flips of the two bitwise walks, by site: the sites that are the highest of some flip, those
    // flipped alone, the lower sites paired with each, and the terms, terms[sites * j + i] flipping
    // i < j and terms[sites * j + j] flipping j alone.
    struct SiteFlips {
        std::uint64_t sites = 0;
        std::uint64_t top_sites = 0;
        std::uint64_t single_sites = 0;
        std::array<std::uint64_t, 64> pair_low_sites{};
        std::vector<Term> terms;
    };

    FullBasisOperator() = default;
    [[nodiscard]] static ColumnWalk choose_column_walk(std::span<const Group> groups);
    [[nodiscard]] static Complex term_value(const Term& term, std::uint64_t state);
    [[nodiscard]] Complex group_entry(const Group& group, std::uint64_t column) const;
    // Whether any diagonal entry can be non-zero: a constant or a term that flips nothing.
    [[nodiscard]] bool has_diagonal_entries() const;
    [[nodiscard]] Complex diagonal_entry(std::uint64_t row) const;
    // diagonal_entry of the kDiagonalBlock rows from `first` (a multiple of it) into `out`, the rows
    // summed side by side by the given table's routine, each still from the constant through the
    // terms in order.
    static constexpr std::uint64_t kDiagonalBlock = full_basis_kernels::kBlockRows;
    void diagonal_block(const full_basis_kernels::Kernels& kernels, std::uint64_t first, Complex* out) const;
    std::uint32_t build_split_tree(std::uint32_t first, std::uint32_t last, WorkPoll& poll);
    void build_site_flips();
    // sum += the term's entry in `row` times the vector's element in the term's column.
    [[gnu::always_inline]] static inline void add_product(const Term& term, std::uint64_t row,
                                                          std::span<const Complex> vector, Complex& sum);
    // Hands sink(row, sum) every row's sum of entry * vector in increasing column order, the diagonal
    // entry of a row taken from diagonal(row), by the operator's column walk.
    template <class Diagonal, class Sink>
    void row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const;
    // row_sums by each column walk.
    template <class Diagonal, class Sink>
    void single_site_row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const;
    template <class Diagonal, class Sink>
    void few_site_row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const;
    template <class Diagonal, class Sink>
    void split_tree_row_sums(std::span<const Complex> vector, Diagonal&& diagonal, Sink&& sink) const;

    std::uint64_t dimension_ = 0;
    Complex constant_{};
    std::vector<Term> terms_;           // grouped: diagonal terms first, then each flip's terms
    std::vector<Group> groups_;         // off-diagonal groups sorted by flip
    std::uint32_t diagonal_terms_ = 0;  // terms_[0, diagonal_terms_) keep every bit
    std::vector<Complex> diagonal_;     // filled by the first apply
    std::vector<full_basis_kernels::BlockParity> block_parity_;  // one per diagonal term
    ColumnWalk column_walk_ = ColumnWalk::SplitTree;
    SiteFlips site_flips_;               // the bitwise walks' table, built when there are groups
    std::vector<SplitNode> split_tree_;  // the split tree's walk: root at index 0 when there are groups
};

/// The phase a Pauli string picks up on a basis state: i^power times -1 per One bit on sign_sites,
/// as one of 1, i, -1, -i with exact parts.
[[nodiscard]] Complex pauli_phase(std::uint8_t i_power, std::uint64_t sign_sites, std::uint64_t state);

}  // namespace vendrel::exact
