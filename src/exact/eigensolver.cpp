// Classical Jacobi diagonalisation of the real embedding of a Hermitian matrix, with an incremental pivot
// search and a half-size run for real matrices; the ground state of a spectrum.
#include "exact/eigensolver.hpp"
#include "common/assign_or_return.hpp"

#include "common/checked_count.hpp"
#include "common/interrupt.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/work_poll.hpp"
#include "core/complex_sum.hpp"
#include "exact/block_rotations.hpp"
#include "exact/eigensolver_kernels.hpp"
#include "exact/eigensolver_thresholds.hpp"
#include "exact/embedding_eigenpairs.hpp"

namespace vendrel::exact {

using detail::BlockRotations;
using detail::Bytes;
using detail::kColumnStep;
using detail::kDependenceThreshold;
using detail::kHermitianTolerance;

std::optional<std::vector<Complex>> orthonormalize(std::vector<Complex> candidate,
                                                   std::span<const std::vector<Complex>> prior) {
    WorkPoll poll;
    for (const std::vector<Complex>& accepted : prior) {
        // Projected on the candidate as already reduced by the earlier vectors (modified Gram-Schmidt).
        const Complex projection = dot(accepted, candidate);
        const std::size_t length = std::min(accepted.size(), candidate.size());
        for (std::size_t k = 0; k < length; ++k) candidate[k] = candidate[k] - accepted[k] * projection;
        poll(4 * length);
    }
    const double length = norm(candidate);
    if (length <= kDependenceThreshold) return std::nullopt;
    for (Complex& element : candidate) element = divide(element, length);
    return candidate;
}

Result<double, ExactError> residual_norm(const DenseMatrix& matrix, std::span<const Complex> vector, double value) {
    VENDREL_ASSIGN_OR_RETURN(const auto& applied, matrix.apply(vector), fail);
    double sum = 0.0;
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const Complex scaled{vector[i].re * value, vector[i].im * value};
        sum += norm_squared(applied[i] - scaled);
    }
    return std::sqrt(sum);
}

namespace {

// Real parts up to this bound keep every rotation of the real solver finite: the rotations preserve the
// Frobenius norm, so no entry can grow past n times the bound, far from overflow.
constexpr double kModerateMagnitude = 1e150;

// A matrix whose pairs are exact conjugates, with finite entries, passes validate_hermitian at any
// tolerance (every difference is exactly zero); that costs a comparison per entry instead of a hypot.

bool exactly_hermitian(const DenseMatrix& matrix) {
    const std::uint64_t n = matrix.dimension();
    const Complex* data = matrix.data().data();
    WorkPoll poll;
    for (std::uint64_t row = 0; row < n; ++row) {
        for (std::uint64_t column = row; column < n; ++column) {
            const Complex upper = data[row * n + column];
            const Complex lower = data[column * n + row];
            if (!is_finite(upper) || upper.re != lower.re || upper.im != -lower.im) return false;
        }
        poll(kColumnStep * (n - row));
    }
    return true;
}

bool real_and_moderate(const DenseMatrix& matrix) {
    const std::uint64_t n = matrix.dimension();
    const Complex* data = matrix.data().data();
    WorkPoll poll;
    for (std::uint64_t row = 0; row < n; ++row) {
        for (const Complex entry : std::span<const Complex>(data + row * n, n)) {
            if (entry.im != 0.0 || !(std::fabs(entry.re) <= kModerateMagnitude)) return false;
        }
        poll(n);
    }
    return true;
}

// The entries of the real embedding of size 2n: Re H on both diagonal blocks, -Im H upper right, Im H
// lower left.
auto embedding_entries(const DenseMatrix& matrix) {
    return [n = matrix.dimension(), data = matrix.data().data()](std::uint64_t r, std::uint64_t c) {
        const Complex entry = data[(r % n) * n + c % n];
        if ((r < n) == (c < n)) return entry.re;
        return r < n ? -entry.im : entry.im;
    };
}

// The real parts of H, whose imaginary parts are all zero.
auto real_entries(const DenseMatrix& matrix) {
    return [n = matrix.dimension(), data = matrix.data().data()](std::uint64_t r, std::uint64_t c) {
        return data[r * n + c].re;
    };
}

// Any Hermitian matrix: the rotations run on the whole real embedding of size 2n.
Result<Eigensystem, ExactError> diagonalize_embedding(const DenseMatrix& matrix, std::uint64_t max_iterations) {
    BlockRotations rotations(2 * matrix.dimension(), embedding_entries(matrix));
    const auto rotation_count = rotations.run(max_iterations);
    if (!rotation_count) return fail<ExactError>(exact_error::NonConvergent{max_iterations});
    return detail::eigensystem_from_embedding(
        matrix, [&](std::uint64_t i) { return rotations.diagonal(i); },
        [&](std::uint64_t i) { return rotations.vector(i); }, *rotation_count);
}

// The most the embedding route holds at once, besides the n by n matrix: its residual pass, with the
// rotations (of size 2n) and the sorted diagonal still alive, all n eigenvectors accepted, and one
// product of the matrix with a vector. (Before it, the sort's buffer of at most 2n entries and the
// candidate being orthonormalised never add up to as much.)
// `rotations` is what the rotations of the embedding hold.
Bytes embedding_peak_bytes(std::uint64_t n, Bytes rotations) {
    const Bytes pairs = Bytes(2 * n) * sizeof(detail::DiagonalEntry);
    const Bytes values = Bytes(n) * sizeof(double);
    const Bytes eigenvectors = Bytes(n) * sizeof(std::vector<Complex>) + Bytes(n) * n * sizeof(Complex);
    const Bytes residuals = Bytes(n) * sizeof(double);
    const Bytes product = Bytes(n) * sizeof(Complex);
    return rotations + pairs + values + eigenvectors + residuals + product;
}

std::uint64_t round_up_to_lanes(std::uint64_t count) {
    return (count + eigensolver_kernels::kLaneBlock - 1) / eigensolver_kernels::kLaneBlock *
           eigensolver_kernels::kLaneBlock;
}

// Lanes per Gram-Schmidt window: enough to keep the vector units busy, few enough for the cache.
constexpr std::uint64_t kWindowLanes = 16;

// eigensolver_kernels::project_out on all `lane_count` lanes, in ranges of whole lane blocks of about the work
// between two interrupt checks; each lane's step is the same whichever range it falls in.
void project_out_with_polls(const double* v, std::vector<double>& lanes, std::uint64_t n, std::uint64_t lane_count,
                            WorkPoll& poll) {
    const std::uint64_t blocks = std::max<std::uint64_t>(1,
                                                         kWorkBetweenPolls / (2 * n * eigensolver_kernels::kLaneBlock));
    const std::uint64_t lanes_per_call = blocks * eigensolver_kernels::kLaneBlock;
    for (std::uint64_t first = 0; first < lane_count; first += lanes_per_call) {
        const std::uint64_t end = std::min(first + lanes_per_call, lane_count);
        eigensolver_kernels::project_out(v, lanes.data(), n, lane_count, first, end);
        poll(2 * n * (end - first));
    }
}

// The most the real route holds at once, besides the n by n matrix: once its eigenvectors and
// residuals are built, with every work array still alive (H's real parts, the rotations, the sorted
// diagonal, the accepted vectors and their blocks, the lanes of all n vectors, the residual sums, the
// list of a block's vectors and their values and sums). The lane columns of a window and the list
// grow by doubling to at most the bit ceiling of n. The lanes only grow, and once
// they hold all n vectors the eigenvectors still to come outweigh any earlier copy of them. (The lane
// index and the window's columns are freed when Gram-Schmidt ends; counting them costs a few n bytes.)
// `rotations` is what the rotations of H's real parts hold.
Bytes real_peak_bytes(std::uint64_t n, Bytes rotations) {
    const std::uint64_t lane_count = round_up_to_lanes(n);
    const Bytes h = Bytes(n) * n * sizeof(double);
    const Bytes pairs = Bytes(2 * n) * sizeof(detail::DiagonalEntry);
    const Bytes accepted = Bytes(n) * n * sizeof(double);
    const Bytes imaginary = Bytes((n + 63) / 64) * sizeof(std::uint64_t);
    const Bytes values = Bytes(n) * sizeof(double);
    const Bytes lane_of = Bytes(n) * sizeof(std::uint64_t);
    const Bytes lane_columns = Bytes(std::bit_ceil(n)) * sizeof(std::uint64_t);
    const Bytes source_block = Bytes(n) * sizeof(std::uint64_t);
    const Bytes lanes = Bytes(n) * lane_count * sizeof(double);
    const Bytes sums = Bytes(n) * sizeof(double);
    const Bytes lane_vectors = Bytes(std::bit_ceil(n)) * sizeof(std::uint64_t);
    const Bytes lane_values_and_sums = Bytes(2 * lane_count) * sizeof(double);
    const Bytes eigenvectors = Bytes(n) * sizeof(std::vector<Complex>) + Bytes(n) * n * sizeof(Complex);
    const Bytes residuals = Bytes(n) * sizeof(double);
    return h + rotations + pairs + accepted + imaginary + source_block + values + lane_of + lane_columns + lanes +
           sums + lane_vectors + lane_values_and_sums + eigenvectors + residuals;
}

// H's real parts, row-major: what the real route rotates and takes its residuals with.
std::vector<double> real_parts(const DenseMatrix& matrix, WorkPoll& poll) {
    const std::uint64_t n = matrix.dimension();
    std::vector<double> h;
    h.reserve(n * n);
    for (std::uint64_t row = 0; row < n; ++row) {
        for (std::uint64_t column = 0; column < n; ++column) h.push_back(matrix.data()[row * n + column].re);
        poll(n);
    }
    return h;
}

// The embedding's diagonal, sorted: entry i and i + n both hold A's diagonal entry i.
std::vector<detail::DiagonalEntry> sorted_embedding_diagonal(const BlockRotations& block, std::uint64_t n) {
    const std::uint64_t rn = 2 * n;
    std::vector<detail::DiagonalEntry> pairs;
    pairs.reserve(rn);
    for (std::uint64_t i = 0; i < rn; ++i) pairs.push_back(detail::DiagonalEntry{block.diagonal(i % n), i});
    detail::sort_diagonal(pairs);
    return pairs;
}

// The vectors Gram-Schmidt accepted, in acceptance order, as real columns of length n.
struct AcceptedVectors {
    AcceptedVectors(std::uint64_t n, WorkPoll& poll)
        : entries(filled_with_polls(n * n, 0.0, poll)), imaginary(n), source_block(n) {
        values.reserve(n);
    }
    // Vector j is entries[j * n .. j * n + n), imaginary when it came from an index >= n.
    std::vector<double> entries;
    std::vector<bool> imaginary;
    // The block of the column each vector came from, outside which it is zero.
    std::vector<std::uint64_t> source_block;
    std::vector<double> values;
    std::uint64_t count = 0;
};

constexpr std::uint64_t kNoLane = std::numeric_limits<std::uint64_t>::max();

// The columns of the candidates in the window starting at `cursor`: whole runs of equal values, until
// the window has kWindowLanes columns. Both copies of a diagonal entry, and so both candidates built
// from one column, fall in the same run; runs have even length, so windows hold whole pairs. Gives each
// new column its lane in `lane_of` and returns the window's end.
std::uint64_t gather_window(std::span<const detail::DiagonalEntry> pairs, std::uint64_t cursor, std::uint64_t n,
                            std::vector<std::uint64_t>& lane_of, std::vector<std::uint64_t>& lane_columns) {
    const std::uint64_t rn = pairs.size();
    std::uint64_t window_end = cursor;
    lane_columns.clear();
    while (window_end < rn && (window_end == cursor || lane_columns.size() < kWindowLanes)) {
        std::uint64_t run_end = window_end + 1;
        while (run_end < rn && core::total_cmp(pairs[run_end].value, pairs[window_end].value) == 0) ++run_end;
        for (std::uint64_t j = window_end; j < run_end; ++j) {
            const std::uint64_t column = pairs[j].index % n;
            if (lane_of[column] == kNoLane) {
                lane_of[column] = lane_columns.size();
                lane_columns.push_back(column);
            }
        }
        window_end = run_end;
    }
    return window_end;
}

// The window's columns side by side in lanes, each already reduced by every accepted vector in
// acceptance order. Returns the lane count.
std::uint64_t load_window_lanes(BlockRotations& block, std::span<const std::uint64_t> lane_columns,
                                const AcceptedVectors& accepted, std::uint64_t n, std::vector<double>& lanes,
                                WorkPoll& poll) {
    const std::uint64_t lane_count = round_up_to_lanes(lane_columns.size());
    assign_with_polls(lanes, n * lane_count, 0.0, poll);
    for (std::uint64_t b = 0; b < lane_columns.size(); ++b) {
        const double* column = block.vector(lane_columns[b]);
        for (std::uint64_t k = 0; k < n; ++k) lanes[k * lane_count + b] = column[k];
        poll(kColumnStep * n);
    }
    for (std::uint64_t j = 0; j < accepted.count; ++j) {
        project_out_with_polls(&accepted.entries[j * n], lanes, n, lane_count, poll);
    }
    return lane_count;
}

// Takes the window's pairs [cursor, window_end) in order: of each pair, the first candidate whose
// reduced length passes the dependence threshold is normalised and accepted, and every lane meets it
// at once, in acceptance order. Returns where it stopped.
std::uint64_t accept_from_window(std::span<const detail::DiagonalEntry> pairs, std::uint64_t cursor,
                                 std::uint64_t window_end, const BlockRotations& block,
                                 std::span<const std::uint64_t> lane_of, std::vector<double>& lanes,
                                 std::uint64_t lane_count, AcceptedVectors& accepted, WorkPoll& poll) {
    const std::uint64_t n = lane_of.size();
    const std::uint64_t rn = pairs.size();
    for (; cursor < window_end && accepted.count < n; cursor = std::min(cursor + 2, rn)) {
        const std::uint64_t end = std::min(cursor + 2, rn);
        const double physical_value = detail::pair_midpoint(pairs[cursor].value, pairs[end - 1].value);
        for (std::uint64_t j = cursor; j < end; ++j) {
            poll(2 * kColumnStep * n);
            const double* lane = lanes.data() + lane_of[pairs[j].index % n];
            double square = 0.0;
            for (std::uint64_t k = 0; k < n; ++k) square = square + lane[k * lane_count] * lane[k * lane_count];
            const double length = std::sqrt(square);
            if (length <= kDependenceThreshold) continue;
            double* vector = &accepted.entries[accepted.count * n];
            for (std::uint64_t k = 0; k < n; ++k) vector[k] = lane[k * lane_count] / length;
            accepted.imaginary[accepted.count] = pairs[j].index >= n;
            accepted.source_block[accepted.count] = block.blocks().block_of(pairs[j].index % n);
            accepted.values.push_back(physical_value);
            ++accepted.count;
            if (accepted.count < n) project_out_with_polls(vector, lanes, n, lane_count, poll);
            break;
        }
    }
    return cursor;
}

// Gram-Schmidt over the candidates in sorted order, a window of them side by side at a time, until n
// are accepted or the candidates run out.
AcceptedVectors orthonormalize_candidates(BlockRotations& block, std::span<const detail::DiagonalEntry> pairs,
                                          std::uint64_t n, std::vector<double>& lanes, WorkPoll& poll) {
    AcceptedVectors accepted(n, poll);
    std::vector<std::uint64_t> lane_of(n, kNoLane);
    std::vector<std::uint64_t> lane_columns;
    std::uint64_t cursor = 0;
    while (cursor < pairs.size() && accepted.count < n) {
        const std::uint64_t window_end = gather_window(pairs, cursor, n, lane_of, lane_columns);
        const std::uint64_t lane_count = load_window_lanes(block, lane_columns, accepted, n, lanes, poll);
        cursor = accept_from_window(pairs, cursor, window_end, block, lane_of, lanes, lane_count, accepted, poll);
        for (const std::uint64_t column : lane_columns) lane_of[column] = kNoLane;
    }
    return accepted;
}

// The squared residual of every accepted vector, a block at a time: the vectors of a block side by
// side in lanes over the block's indices alone. An accepted vector is zero outside the block of the
// column it came from (Gram-Schmidt against vectors of other blocks subtracts zeros), and H has no
// entry between blocks.
std::vector<double> block_residual_sums(const detail::CoupledBlocks& blocks, std::span<const double> h,
                                        const AcceptedVectors& accepted, std::uint64_t n, std::vector<double>& lanes,
                                        WorkPoll& poll) {
    std::vector<double> sums(n, 0.0);
    std::vector<std::uint64_t> lane_vectors;
    std::vector<double> lane_values, lane_sums;
    for (std::uint64_t b = 0; b < blocks.count(); ++b) {
        const auto members = blocks.members(b);
        const std::uint64_t m = members.size();
        lane_vectors.clear();
        for (std::uint64_t i = 0; i < n; ++i) {
            if (accepted.source_block[i] == b) lane_vectors.push_back(i);
        }
        const std::uint64_t lane_count = round_up_to_lanes(lane_vectors.size());
        assign_with_polls(lanes, m * lane_count, 0.0, poll);
        lane_values.assign(lane_count, 0.0);
        lane_sums.assign(lane_count, 0.0);
        for (std::uint64_t l = 0; l < lane_vectors.size(); ++l) {
            const double* vector = &accepted.entries[lane_vectors[l] * n];
            for (std::uint64_t j = 0; j < m; ++j) lanes[j * lane_count + l] = vector[members[j]];
            lane_values[l] = accepted.values[lane_vectors[l]];
            poll(kColumnStep * m);
        }
        // m^2 multiply-adds per lane: a block of lanes goes a few rows at a time, each lane's sum still
        // taken over the rows in order.
        const std::uint64_t rows_per_call = std::max<std::uint64_t>(
            1, kWorkBetweenPolls / (m * eigensolver_kernels::kLaneBlock));
        for (std::uint64_t first_lane = 0; first_lane < lane_count; first_lane += eigensolver_kernels::kLaneBlock) {
            for (std::uint64_t first_row = 0; first_row < m; first_row += rows_per_call) {
                const std::uint64_t end_row = std::min(first_row + rows_per_call, m);
                eigensolver_kernels::residual_sums(
                    h.data(), lanes.data(), lane_values.data(), n, lane_count, lane_sums.data(), first_lane,
                    first_lane + eigensolver_kernels::kLaneBlock, members.data(), m, first_row, end_row);
                poll((end_row - first_row) * m * eigensolver_kernels::kLaneBlock);
            }
        }
        for (std::uint64_t l = 0; l < lane_vectors.size(); ++l) sums[lane_vectors[l]] = lane_sums[l];
    }
    return sums;
}

// The accepted vectors as the complex eigenvectors u + 0i or 0 + iu, with the residual norms.
Eigensystem complex_eigensystem(AcceptedVectors& accepted, std::span<const double> sums, std::uint64_t n,
                                WorkPoll& poll) {
    std::vector<double> residuals(n);
    std::vector<std::vector<Complex>> eigenvectors;
    eigenvectors.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double* vector = &accepted.entries[i * n];
        std::vector<Complex>& out = eigenvectors.emplace_back(n);
        poll(2 * n);
        if (accepted.imaginary[i]) {
            for (std::uint64_t k = 0; k < n; ++k) out[k] = Complex{0.0, vector[k]};
        } else {
            for (std::uint64_t k = 0; k < n; ++k) out[k] = Complex{vector[k], 0.0};
        }
        residuals[i] = std::sqrt(sums[i]);
    }
    return Eigensystem{std::move(accepted.values), std::move(eigenvectors), std::move(residuals)};
}

// A real symmetric H (all imaginary parts zero). Its embedding is two copies of H, block A in rows and
// columns 0..n-1 and block B in n..2n-1, with zero blocks between them that rotations inside A or B
// keep zero. A rotation inside a block reads only that block, and block A comes first in row-major
// order, so the embedding's pivot is A's first maximum unless B's maximum is strictly larger. Hence B
// replays A's rotation sequence, lagging behind, and both stop at the first state of that sequence
// whose maximum is below the threshold: the embedding needs exactly twice A's rotations and ends with
// two identical blocks. Only A is rotated here.
//
// The candidates are then a column u of A's vectors as u + 0i (index i < n) or 0 + iu (index i + n).
// Gram-Schmidt and residuals on such vectors do, on the non-zero parts, exactly the real arithmetic on
// the columns (conj(v) c has one part v * c and the other a sum of zero products), so they run on real
// columns; only the sign of some zeros can differ. Several candidates go through Gram-Schmidt side by
// side, each still meeting the accepted vectors in acceptance order.
Result<Eigensystem, ExactError> diagonalize_real(const DenseMatrix& matrix, std::uint64_t max_iterations) {
    const std::uint64_t n = matrix.dimension();
    // Every loop over n^2 elements or more reports its work, a row or a lane range at a time.
    WorkPoll poll;
    const std::vector<double> h = real_parts(matrix, poll);
    BlockRotations block(n, [&](std::uint64_t r, std::uint64_t c) { return h[r * n + c]; });
    // The embedding's budget is even, and it fails when A needs half of it or more.
    const auto block_rotations = block.run(max_iterations / 2);
    if (!block_rotations) return fail<ExactError>(exact_error::NonConvergent{max_iterations});
    const std::uint64_t rotations = 2 * *block_rotations;

    const std::vector<detail::DiagonalEntry> pairs = sorted_embedding_diagonal(block, n);
    // One lane buffer serves both passes: it only grows.
    std::vector<double> lanes;
    AcceptedVectors accepted = orthonormalize_candidates(block, pairs, n, lanes, poll);
    if (accepted.count < n) return fail<ExactError>(exact_error::InvalidParameter{"degenerate eigenbasis"});
    const std::vector<double> sums = block_residual_sums(block.blocks(), h, accepted, n, lanes, poll);
    return detail::check_residuals(complex_eigensystem(accepted, sums, n, poll), rotations);
}

}  // namespace

Result<Eigensystem, ExactError> diagonalize_hermitian(const DenseMatrix& matrix) {
    if (!exactly_hermitian(matrix)) {
        VENDREL_RETURN_IF_ERROR(matrix.validate_hermitian(kHermitianTolerance), fail);
    }
    // Checked before the working storage is allocated, so that an absurd size fails as an error.
    VENDREL_ASSIGN_OR_RETURN(const EmbeddingSize size, embedding_size(matrix.dimension()), fail);

    if (real_and_moderate(matrix)) return diagonalize_real(matrix, size.max_iterations);
    return diagonalize_embedding(matrix, size.max_iterations);
}

Result<EmbeddingSize, ExactError> embedding_size(std::uint64_t n) {
    if (n == 0) return fail<ExactError>(exact_error::DimensionOverflow{});
    const CheckedCount real_n = CheckedCount(n) * 2;
    const CheckedCount real_dimension = real_n * real_n;
    const CheckedCount max_iterations = real_dimension * 100;
    // An overflow anywhere carries through to the budget.
    if (max_iterations.overflowed()) return fail<ExactError>(exact_error::DimensionOverflow{});
    return EmbeddingSize{real_n.value(), real_dimension.value(), max_iterations.value()};
}

std::optional<std::uint64_t> ground_state_peak_bytes(std::uint64_t dimension, MatrixEntries entries) noexcept {
    if (dimension == 0) return 0;
    // 16 d^2 overflows long before; the bit ceiling below needs d below 2^63.
    if (dimension > (std::uint64_t{1} << 32)) return std::nullopt;
    const Bytes matrix = Bytes(dimension) * dimension * sizeof(Complex);
    // The ground state's copy of one eigenvector comes after the work arrays are freed.
    const auto real = (matrix + real_peak_bytes(dimension, BlockRotations::heap_bytes(dimension))).get();
    const auto embedding = (matrix + embedding_peak_bytes(dimension, BlockRotations::heap_bytes(2 * dimension))).get();
    if (!real || !embedding) return std::nullopt;
    switch (entries) {
        case MatrixEntries::Real:
            return real;
        // Entries that may be complex may still all be real (their imaginary parts can cancel), and
        // then the real route runs: the larger of the two, the embedding's for every d > 1.
        case MatrixEntries::Complex:
            return std::max(*real, *embedding);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> diagonalization_workspace_bytes(const DenseMatrix& matrix) {
    const std::uint64_t n = matrix.dimension();
    if (n == 0) return 0;
    if (n > (std::uint64_t{1} << 32)) return std::nullopt;
    if (real_and_moderate(matrix)) return real_peak_bytes(n, BlockRotations::heap_bytes(n, real_entries(matrix))).get();
    return embedding_peak_bytes(n, BlockRotations::heap_bytes(2 * n, embedding_entries(matrix))).get();
}

Result<GroundState, ExactError> GroundState::from_spectrum(const Eigensystem& spectrum) {
    const auto& values = spectrum.values;
    if (values.empty()) return fail<ExactError>(exact_error::DimensionOverflow{});
    std::size_t position = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (core::total_cmp(values[i], values[position]) < 0) position = i;
    }
    const std::size_t paired = std::min(spectrum.vectors.size(), spectrum.residuals.size());
    if (paired != values.size()) return fail<ExactError>(exact_error::Shape{values.size(), paired});
    return GroundState(values[position], spectrum.vectors[position], spectrum.residuals[position]);
}

CheckedCount ground_state_call_bytes(std::uint64_t dimension, MatrixEntries entries) noexcept {
    return CheckedCount::from(ground_state_peak_bytes(dimension, entries)) + bytes_of<Complex>(dimension);
}

CheckedCount ground_state_call_bytes(const DenseMatrix& matrix) {
    return CheckedCount::from(diagonalization_workspace_bytes(matrix)) + bytes_of<Complex>(matrix.dimension());
}

}  // namespace vendrel::exact
