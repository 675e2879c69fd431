// Thick-restart Lanczos with locking and fresh restarts: the k lowest eigenpairs with their multiplicity.
#include "krylov/lowest_eigenpairs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/assign_or_return.hpp"
#include "common/work_poll.hpp"
#include "krylov/basis_passes.hpp"
#include "krylov/projected_eigensolver.hpp"
#include "krylov/vector_sums.hpp"

namespace vendrel::krylov {

namespace {

using namespace krylov_error;

// A Gram-Schmidt pass that keeps less than 1/sqrt(2) of a vector's norm (half its squared norm) is
// repeated once; a vector that loses that much again lies in the span to working precision. (Accepting
// down to a tenth of the norm saves sweeps but lets degenerate spectra lose the orthogonality that
// locking relies on: the solver then stalls.)
constexpr double kSecondPassSquaredRatio = 0.5;
constexpr double kInSpanSquaredRatio = 0.5;

Result<void, KrylovError> check_options(std::uint64_t dimension, const EigenpairOptions& options) {
    if (options.k == 0) return fail(InvalidOption{"k"});
    if (options.k > dimension) return fail(TooManyEigenpairs{options.k, dimension});
    if (!(options.tolerance >= kMinTolerance && options.tolerance < 1.0)) return fail(InvalidOption{"tolerance"});
    if (options.max_matvecs == 0) return fail(InvalidOption{"max_matvecs"});
    if (options.basis_size != 0 && options.basis_size < 3) return fail(InvalidOption{"basis_size"});
    if (!options.start_vector.empty() && options.start_vector.size() != dimension) {
        return fail(StartVectorShape{dimension, options.start_vector.size()});
    }
    return {};
}

// The heap bytes the solver holds besides its (m + 1 + k) long vectors, in the order it allocates them.
std::uint64_t small_bytes(std::uint64_t m, std::uint64_t k) {
    const std::uint64_t reach = m + 1 + k;  // every vector a pass may read, plus the one it updates
    std::uint64_t bytes = 0;
    bytes += m * m * sizeof(double);             // projected matrix
    bytes += (m + 1) * sizeof(double);           // projected column
    bytes += 3 * m * sizeof(double);             // coupling, its images, estimates
    bytes += m * sizeof(std::size_t);            // lock targets
    bytes += m * sizeof(std::size_t);            // transform columns
    bytes += reach * sizeof(double);             // pass coefficients
    bytes += reach * sizeof(const double*);      // pass vectors
    bytes += reach * sizeof(PairwiseSum);        // pass sums
    bytes += kCombineRows * m * sizeof(double);  // transform buffer
    bytes += 4 * k * sizeof(double);             // locked values, residuals, returned values and residuals
    bytes += k * sizeof(std::size_t);            // final order
    bytes += ProjectedEigensolver::heap_bytes(m);
    return bytes;
}

class Solver {
public:
    Solver(const SymmetricOperator& op, const EigenpairOptions& options, std::size_t m)
        : op_(op),
          options_(options),
          d_(op.dimension()),
          k_(options.k),
          m_(m),
          limit_(options.tolerance * op.norm_bound()),
          lock_limit_(0.5 * limit_),
          tie_(std::max(options.tolerance * options.tolerance, 1000.0 * std::numeric_limits<double>::epsilon()) *
               op.norm_bound()),
          projected_(m * m),
          column_(m + 1),
          coupling_(m),
          ritz_coupling_(m),
          estimates_(m),
          targets_(m),
          columns_(m),
          coefficients_(m + 1 + k_),
          pointers_(m + 1 + k_),
          sums_(m + 1 + k_),
          buffer_(kCombineRows * m),
          locked_values_(k_),
          measured_residuals_(k_),
          values_(k_),
          residuals_(k_),
          order_(k_),
          small_(m) {
        basis_ = filled_with_polls((m + 1) * d_, 0.0, poll_);
        locked_ = filled_with_polls(k_ * d_, 0.0, poll_);
    }

    Result<Eigenpairs, KrylovError> run() {
        VENDREL_ASSIGN_OR_RETURN(const bool started, start_run(true), fail);
        if (!started) return fail(InvalidOption{"start_vector"});
        while (true) {
            VENDREL_ASSIGN_OR_RETURN(const Next next, settle(), fail);
            if (next == Next::Done) break;
            if (next == Next::NewRun) {
                VENDREL_ASSIGN_OR_RETURN(const bool restarted, start_run(false), fail);
                if (!restarted) break;  // the locked vectors span the whole space
                continue;
            }
            if (exhausted_) {
                if (n_ == 0 && nl_ == k_) break;
                if (n_ == 0) return fail(NotConverged{matvecs_, nl_, k_, worst_open_, limit_});
                continue;  // every kept pair is exact: the next settle locks or concludes
            }
            VENDREL_RETURN_IF_ERROR(expand(), fail);
        }
        return finish();
    }

private:
    enum class Next { Expand, NewRun, Done };

    double* slot(std::size_t i) { return basis_.data() + i * d_; }
    double* locked(std::size_t i) { return locked_.data() + i * d_; }

    // Orthogonalises the vector in slot `target` against the locked vectors and basis slots below
    // `count`, adding the basis coefficients to column_ when `record` is set. Returns whether a new
    // direction remains (then its squared norm is in remaining_); NonFiniteProduct when the vector or
    // its coefficients are not finite.
    Result<bool, KrylovError> orthogonalize(std::size_t target, std::size_t count, bool record) {
        double* w = slot(target);
        const std::size_t reach = nl_ + count;
        for (std::size_t i = 0; i < nl_; ++i) pointers_[i] = locked(i);
        for (std::size_t i = 0; i < count; ++i) pointers_[nl_ + i] = slot(i);
        pointers_[reach] = w;
        const std::span<const double> vector(w, d_);
        dots(std::span<const double* const>(pointers_.data(), reach + 1), vector, {coefficients_.data(), reach + 1},
             {sums_.data(), reach + 1}, poll_);
        const double before = coefficients_[reach];
        if (!std::isfinite(before)) return fail(NonFiniteProduct{matvecs_});
        if (record) std::fill(column_.begin(), column_.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
        // The first pass's subtraction and the second pass's dot products share one sweep; the second
        // subtraction runs only when the first removed too much.
        const std::span<const double* const> vectors(pointers_.data(), reach);
        VENDREL_RETURN_IF_ERROR(take_coefficients(reach, count, record), fail);
        const double first = subtract_then_dots({w, d_}, vectors, {coefficients_.data(), reach},
                                                {coefficients_.data(), reach}, {sums_.data(), reach}, poll_);
        if (!std::isfinite(first)) return fail(NonFiniteProduct{matvecs_});
        if (first >= kSecondPassSquaredRatio * before) {
            remaining_ = first;
            return first > 0.0;
        }
        VENDREL_RETURN_IF_ERROR(take_coefficients(reach, count, record), fail);
        const double second = subtract_combination({w, d_}, vectors, {coefficients_.data(), reach}, poll_);
        if (!std::isfinite(second)) return fail(NonFiniteProduct{matvecs_});
        remaining_ = second;
        return second >= kInSpanSquaredRatio * first && second > 0.0;
    }

    // Checks one pass's coefficients and adds the basis ones to column_ when `record` is set.
    Result<void, KrylovError> take_coefficients(std::size_t reach, std::size_t count, bool record) {
        for (std::size_t i = 0; i < reach; ++i) {
            if (!std::isfinite(coefficients_[i])) return fail(NonFiniteProduct{matvecs_});
        }
        if (record) {
            for (std::size_t i = 0; i < count; ++i) column_[i] = column_[i] + coefficients_[nl_ + i];
        }
        return {};
    }

    // A unit vector in slot `target` orthogonal to the locked vectors and the slots below it, from the
    // next seeds; false when two seeds leave nothing: those vectors span the space.
    Result<bool, KrylovError> fresh_vector(std::size_t target) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            fill_start_vector({slot(target), d_}, seed_++, poll_);
            VENDREL_ASSIGN_OR_RETURN(const bool found, orthogonalize(target, target, false), fail);
            if (found) {
                divide({slot(target), d_}, std::sqrt(remaining_), poll_);
                return true;
            }
        }
        return false;
    }

    // A new Krylov sequence from slot 0: the caller's start vector for the first, otherwise fresh.
    Result<bool, KrylovError> start_run(bool first) {
        n_ = 0;
        clean_ = true;
        exhausted_ = false;
        if (first && !options_.start_vector.empty()) {
            std::copy(options_.start_vector.begin(), options_.start_vector.end(), slot(0));
            VENDREL_ASSIGN_OR_RETURN(const bool found, orthogonalize(0, 0, false), fail);
            if (found) divide({slot(0), d_}, std::sqrt(remaining_), poll_);
            return found;
        }
        return fresh_vector(0);
    }

    // One application of the operator: the image of slot n_ orthogonalised into slot n_ + 1, the
    // projected matrix's new column, and the coupling of the basis to the new direction.
    Result<void, KrylovError> expand() {
        if (matvecs_ >= options_.max_matvecs) {
            return fail(NotConverged{matvecs_, std::min<std::uint64_t>(nl_, k_), k_, worst_open_, limit_});
        }
        op_.apply({slot(n_), d_}, {slot(n_ + 1), d_}, 1);
        ++matvecs_;
        VENDREL_ASSIGN_OR_RETURN(const bool found, orthogonalize(n_ + 1, n_ + 1, true), fail);
        for (std::size_t i = 0; i <= n_; ++i) {
            projected_[i * m_ + n_] = column_[i];
            projected_[n_ * m_ + i] = column_[i];
        }
        ++n_;
        std::fill(coupling_.begin(), coupling_.begin() + static_cast<std::ptrdiff_t>(n_), 0.0);
        if (found) {
            const double beta = std::sqrt(remaining_);
            divide({slot(n_), d_}, beta, poll_);
            coupling_[n_ - 1] = beta;
            return {};
        }
        // The basis spans an invariant subspace: no coupling, and a fresh direction continues it.
        VENDREL_ASSIGN_OR_RETURN(const bool fresh, fresh_vector(n_), fail);
        exhausted_ = !fresh;
        return {};
    }

    std::size_t highest_locked() const {
        std::size_t highest = 0;
        for (std::size_t i = 1; i < nl_; ++i) {
            if (locked_values_[i] > locked_values_[highest]) highest = i;
        }
        return highest;
    }

    // Solves the projected problem, locks the converged lowest Ritz pairs, restarts a full basis and
    // says what comes next. NotConverged when the projected problem's sweeps run out (its entries are
    // finite: every coefficient was checked).
    Result<Next, KrylovError> settle() {
        const std::size_t n = n_;
        const std::size_t space = d_ - nl_;
        const bool full = n == std::min(m_, space);
        if (!small_.solve(projected_, m_, n)) {
            return fail(NotConverged{matvecs_, std::min<std::uint64_t>(nl_, k_), k_, worst_open_, limit_});
        }
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t r = 0; r < n; ++r) sum = sum + coupling_[r] * small_.vector(r, i);
            ritz_coupling_[i] = sum;
            estimates_[i] = std::fabs(sum);
        }
        std::size_t picks = 0;
        bool added = false;
        bool replaced = false;
        Next next = Next::Expand;
        while (picks < n && estimates_[picks] <= lock_limit_) {
            const double theta = small_.value(picks);
            if (nl_ < k_) {
                targets_[picks++] = nl_;
                locked_values_[nl_++] = theta;
                added = true;
                clean_ = false;
                continue;
            }
            const std::size_t highest = highest_locked();
            if (theta < locked_values_[highest] - tie_) {
                targets_[picks++] = highest;
                locked_values_[highest] = theta;
                clean_ = false;
                replaced = true;
                continue;
            }
            next = clean_ || exhausted_ ? Next::Done : Next::NewRun;
            break;
        }
        if (k_ == 1 && nl_ == 1) next = Next::Done;
        // A full locked set asks for a fresh sequence; so does a replacement, since the current basis
        // was built orthogonal to the vector it drops, whose level it could only find again slowly.
        if (next == Next::Expand && (added || replaced) && nl_ == k_ && !exhausted_) next = Next::NewRun;

        const std::size_t open = nl_ < k_ ? k_ - nl_ : 1;
        worst_open_ = n > picks ? 0.0 : std::numeric_limits<double>::infinity();
        for (std::size_t i = picks; i < std::min(n, picks + open); ++i)
            worst_open_ = std::max(worst_open_, estimates_[i]);

        std::size_t keep = n - picks;
        if (next != Next::Expand) {
            keep = 0;
        } else if (full) {
            const std::size_t target = m_ > 3 ? std::min(m_ - 2, std::max(open + 1, m_ / 2)) : 1;
            keep = std::min(keep, target);
        }
        if (picks > 0 || keep < n) transform(picks, keep);
        return next;
    }

    // The basis becomes its `keep` Ritz vectors after the `picks` lowest, which go to their lock
    // targets; the next direction moves down behind the kept ones.
    void transform(std::size_t picks, std::size_t keep) {
        const std::size_t n = n_;
        for (std::size_t j = 0; j < keep; ++j) columns_[j] = picks + j;
        for (std::size_t j = 0; j < picks; ++j) columns_[keep + j] = j;
        for (std::size_t i = 0; i < n; ++i) pointers_[i] = slot(i);
        combine_in_place({pointers_.data(), n}, d_, projected_view(), m_, {columns_.data(), keep + picks}, buffer_,
                         poll_);
        for (std::size_t j = 0; j < picks; ++j) {
            std::copy(slot(keep + j), slot(keep + j) + d_, locked(targets_[j]));
            poll_(d_);
        }
        if (keep != n && !exhausted_) {
            std::copy(slot(n), slot(n) + d_, slot(keep));
            poll_(d_);
        }
        for (std::size_t i = 0; i < keep; ++i) {
            for (std::size_t j = 0; j < keep; ++j) projected_[i * m_ + j] = i == j ? small_.value(picks + i) : 0.0;
            coupling_[i] = ritz_coupling_[picks + i];
        }
        n_ = keep;
        if (exhausted_) {
            auto fresh = fresh_vector(n_);
            exhausted_ = !(fresh && *fresh);
        }
    }

    // The Ritz vectors' weights, row r and column i at r * m + i: copied out of the small solver so
    // that the transform reads plain memory.
    std::span<const double> projected_view() {
        // The projected matrix is rebuilt by transform after the combination, so its storage holds
        // the weights meanwhile.
        for (std::size_t r = 0; r < n_; ++r) {
            for (std::size_t i = 0; i < n_; ++i) projected_[r * m_ + i] = small_.vector(r, i);
        }
        return projected_;
    }

    // The residual of each locked pair measured with one more application (one block application of
    // the k vectors laid out as columns), the pairs sorted by their Rayleigh quotients, the signs fixed.
    Result<Eigenpairs, KrylovError> finish() {
        if (nl_ < k_) return fail(NotConverged{matvecs_, nl_, k_, worst_open_, limit_});
        Eigenpairs result;
        if (k_ == 1) {
            op_.apply({locked(0), d_}, {slot(0), d_}, 1);
            VENDREL_RETURN_IF_ERROR(measure({locked(0), d_}, {slot(0), d_}), fail);
            std::vector<double>().swap(basis_);
            result.vectors = std::move(locked_);
        } else {
            std::vector<double>().swap(basis_);
            result.vectors = filled_with_polls(d_ * k_, 0.0, poll_);
            for (std::size_t j = 0; j < k_; ++j) {
                const double* source = locked(j);
                for (std::size_t i = 0; i < d_; ++i) result.vectors[i * k_ + j] = source[i];
                poll_(d_);
            }
            // The locked vectors now live in the columns: their storage takes the images.
            op_.apply(result.vectors, locked_, k_);
            VENDREL_RETURN_IF_ERROR(measure(result.vectors, locked_), fail);
            std::vector<double>().swap(locked_);
        }
        sort_columns(result.vectors);
        fix_signs(result.vectors);
        result.values = std::move(values_);
        result.residuals = std::move(residuals_);
        result.matvecs = matvecs_;
        return result;
    }

    // The Rayleigh quotient and residual of each column of the (d, k) block `vectors` from its image;
    // NotConverged when a residual is above the limit.
    Result<void, KrylovError> measure(std::span<const double> vectors, std::span<const double> images) {
        matvecs_ += k_;
        double worst = 0.0;
        std::size_t good = 0;
        for (std::size_t j = 0; j < k_; ++j) {
            const double value = column_dot(vectors, images, k_, j);
            const double residual = column_residual_norm(images, vectors, k_, j, value);
            poll_(2 * d_);
            if (!std::isfinite(value) || !std::isfinite(residual)) return fail(NonFiniteProduct{matvecs_});
            locked_values_[j] = value;
            measured_residuals_[j] = residual;
            worst = std::max(worst, residual);
            if (residual <= limit_) ++good;
        }
        if (good < k_) return fail(NotConverged{matvecs_, good, k_, worst, limit_});
        return {};
    }

    // Orders the columns by ascending value (equal values in locking order), row by row through the
    // pass coefficients' storage, and the values and residuals with them.
    void sort_columns(std::vector<double>& vectors) {
        for (std::size_t j = 0; j < k_; ++j) {
            std::size_t i = j;
            while (i > 0 && locked_values_[j] < locked_values_[order_[i - 1]]) {
                order_[i] = order_[i - 1];
                --i;
            }
            order_[i] = j;
        }
        for (std::size_t j = 0; j < k_; ++j) {
            values_[j] = locked_values_[order_[j]];
            residuals_[j] = measured_residuals_[order_[j]];
        }
        if (k_ == 1) return;
        double* row = coefficients_.data();
        for (std::size_t i = 0; i < d_; ++i) {
            double* entries = vectors.data() + i * k_;
            for (std::size_t j = 0; j < k_; ++j) row[j] = entries[order_[j]];
            std::copy(row, row + k_, entries);
            poll_(k_);
        }
    }

    // Each column made to have its first entry of largest magnitude positive.
    void fix_signs(std::vector<double>& vectors) {
        for (std::size_t j = 0; j < k_; ++j) {
            std::size_t leader = 0;
            double largest = -1.0;
            for (std::size_t i = 0; i < d_; ++i) {
                const double magnitude = std::fabs(vectors[i * k_ + j]);
                if (magnitude > largest) {
                    largest = magnitude;
                    leader = i;
                }
            }
            poll_(d_);
            if (vectors[leader * k_ + j] < 0.0) {
                for (std::size_t i = 0; i < d_; ++i) vectors[i * k_ + j] = -vectors[i * k_ + j];
                poll_(d_);
            }
        }
    }

    const SymmetricOperator& op_;
    const EigenpairOptions& options_;
    const std::size_t d_;
    const std::size_t k_;
    const std::size_t m_;
    const double limit_;
    // A locked vector leaves its residual in every later Ritz vector's (the part along it, which the
    // orthogonalisation removes from the basis but not from the operator's image): pairs lock at half
    // the limit so that these parts fit in the other half.
    const double lock_limit_;
    const double tie_;
    WorkPoll poll_;

    std::vector<double> projected_;      // m by m, row r at r * m_
    std::vector<double> column_;         // the new column of the projected matrix
    std::vector<double> coupling_;       // of each basis vector to the next direction
    std::vector<double> ritz_coupling_;  // of each Ritz vector to the next direction
    std::vector<double> estimates_;      // |ritz_coupling_|: the Ritz pairs' residual norms
    std::vector<std::size_t> targets_;   // the locked slot of each pick
    std::vector<std::size_t> columns_;   // the Ritz columns a transform computes, in slot order
    std::vector<double> coefficients_;   // of one Gram-Schmidt pass
    std::vector<double*> pointers_;      // the vectors of one pass
    std::vector<PairwiseSum> sums_;      // the running sums of one pass of dot products
    std::vector<double> buffer_;         // rows of the transformed vectors
    std::vector<double> locked_values_;  // Ritz values, then Rayleigh quotients
    std::vector<double> measured_residuals_;
    std::vector<double> values_;      // returned, ascending
    std::vector<double> residuals_;   // returned
    std::vector<std::size_t> order_;  // locked slots by ascending value
    ProjectedEigensolver small_;
    std::vector<double> basis_;   // m + 1 slots of d_ values
    std::vector<double> locked_;  // k slots of d_ values

    std::size_t n_ = 0;       // basis vectors whose images the projected matrix holds
    std::size_t nl_ = 0;      // locked vectors
    bool clean_ = true;       // the current sequence has not changed the locked set
    bool exhausted_ = false;  // the basis and the locked vectors span the space
    double remaining_ = 0.0;  // squared norm left by the last orthogonalisation
    double worst_open_ = std::numeric_limits<double>::infinity();
    std::uint64_t matvecs_ = 0;
    std::uint64_t seed_ = 0;
};

}  // namespace

Result<std::size_t, KrylovError> basis_size(std::uint64_t dimension, const EigenpairOptions& options) {
    VENDREL_RETURN_IF_ERROR(check_options(dimension, options), fail);
    std::uint64_t m = options.basis_size;
    if (m == 0) {
        const std::uint64_t k = options.k;
        if (dimension > kBasisMemoryTarget) return fail(SizeOverflow{});
        const std::uint64_t fitting = kBasisMemoryTarget / (dimension * sizeof(double));
        m = std::max<std::uint64_t>(20, 2 * k + 8);
        if (fitting < m + 1 + k) m = std::max<std::uint64_t>(k + 4, fitting > k + 1 ? fitting - k - 1 : 0);
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(m, dimension));
}

Result<std::uint64_t, KrylovError> lowest_eigenpairs_peak_bytes(std::uint64_t dimension,
                                                                const EigenpairOptions& options) {
    VENDREL_ASSIGN_OR_RETURN(const std::uint64_t m, basis_size(dimension, options), fail);
    const std::uint64_t k = options.k;
    const std::uint64_t vectors = std::max(m + 1 + k, k == 1 ? k : 2 * k);
    std::uint64_t long_bytes = 0;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(dimension, vectors * sizeof(double), &long_bytes) ||
        __builtin_add_overflow(long_bytes, small_bytes(m, k), &total)) {
        return fail(SizeOverflow{});
    }
    return total;
}

Result<Eigenpairs, KrylovError> lowest_eigenpairs(const SymmetricOperator& op, const EigenpairOptions& options) {
    const std::uint64_t dimension = op.dimension();
    VENDREL_ASSIGN_OR_RETURN(const std::size_t m, basis_size(dimension, options), fail);
    VENDREL_RETURN_IF_ERROR(lowest_eigenpairs_peak_bytes(dimension, options), fail);
    for (std::size_t i = 0; i < options.start_vector.size(); ++i) {
        if (!std::isfinite(options.start_vector[i])) return fail(NonFiniteStartVector{i, options.start_vector[i]});
    }
    const double bound = op.norm_bound();
    if (!(std::isfinite(bound) && bound >= 0.0)) return fail(InvalidOption{"norm_bound"});
    Solver solver(op, options, m);
    return solver.run();
}

}  // namespace vendrel::krylov
