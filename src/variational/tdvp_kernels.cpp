// Inner loops of the TDVP estimate, the QGT products and the symmetry check: portable and x86 builds.
//
// Every routine performs, for each output element, exactly the additions and multiplications of the
// plain loops, in the same order; vectors only run across independent elements (different QGT entries,
// different product rows), never across the terms of one sum. Only separate multiplies and adds are
// written, no build targets "fma", and -ffp-contract=off forbids the compiler to fuse them where the
// instruction set could (AVX-512), so each lane rounds exactly as the scalar code does.
#include "variational/tdvp_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#if VENDREL_X86_KERNELS
#include <immintrin.h>
#endif

namespace vendrel::variational::tdvp_kernels {

namespace {

using Vec2 = double __attribute__((vector_size(16)));
using Vec4 = double __attribute__((vector_size(32)));
using Vec8 = double __attribute__((vector_size(64)));

// Every product sum starts from -0.0, as the plain row loop's does.
constexpr double kNegativeZeros[8] = {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0};

// Side of the square blocks in which the symmetry survey pairs elements with their mirrors, so that
// the column walks stay in cache.
constexpr std::size_t kSurveyBlock = 32;

// Adds the pairs (r, c) and (c, r) with r <= c, r in [row_first, row_end), c in [column_first,
// column_end), to a survey.
inline void survey_pairs(const double* matrix, std::size_t parameters, std::size_t row_first, std::size_t row_end,
                         std::size_t column_first, std::size_t column_end, SymmetrySurvey& survey) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    for (std::size_t row = row_first; row < row_end; ++row) {
        for (std::size_t column = std::max(column_first, row); column < column_end; ++column) {
            const double upper = matrix[row * parameters + column];
            const double lower = matrix[column * parameters + row];
            const double upper_magnitude = std::fabs(upper);
            const double lower_magnitude = std::fabs(lower);
            const double asymmetry = std::fabs(upper - lower);
            survey.finite = survey.finite & (upper_magnitude <= kLargest) & (lower_magnitude <= kLargest);
            survey.scale = std::max({survey.scale, upper_magnitude, lower_magnitude});
            survey.largest_asymmetry = std::max(survey.largest_asymmetry, asymmetry);
            survey.exact = survey.exact & (std::bit_cast<std::uint64_t>(upper) == std::bit_cast<std::uint64_t>(lower));
        }
    }
}

// Each build: its vector type and tile sizes, the bodies, and the routines of its own, all compiled for
// its instruction set.

// Portable: two-lane vectors (SSE2 on x86-64), 4 by 2 x 2 tiles.
namespace portable {
using Vec = Vec2;
constexpr int kRows = 4;
constexpr int kVectors = 2;
constexpr int kPanelVectors = 8;

#include "variational/tdvp_kernel_bodies.inc"

// Four rows at a time, each its own chain over the columns in order.
void row_matvec(const double* matrix, std::size_t parameters, const double* vector, double* out, std::size_t row_first,
                std::size_t row_end) {
    std::size_t row = row_first;
    for (; row + 4 <= row_end; row += 4) {
        const double* m0 = matrix + row * parameters;
        const double* m1 = m0 + parameters;
        const double* m2 = m1 + parameters;
        const double* m3 = m2 + parameters;
        double s0 = -0.0;
        double s1 = -0.0;
        double s2 = -0.0;
        double s3 = -0.0;
        for (std::size_t c = 0; c < parameters; ++c) {
            s0 = s0 + m0[c] * vector[c];
            s1 = s1 + m1[c] * vector[c];
            s2 = s2 + m2[c] * vector[c];
            s3 = s3 + m3[c] * vector[c];
        }
        out[row] = s0;
        out[row + 1] = s1;
        out[row + 2] = s2;
        out[row + 3] = s3;
    }
    for (; row < row_end; ++row) {
        const double* m = matrix + row * parameters;
        double sum = -0.0;
        for (std::size_t c = 0; c < parameters; ++c) {
            sum = sum + m[c] * vector[c];
        }
        out[row] = sum;
    }
}

SymmetrySurvey survey_symmetry(const double* matrix, std::size_t parameters, std::size_t row_first,
                               std::size_t row_end) {
    static_assert(kBandRows % kSurveyBlock == 0, "a band starts on a survey block");
    SymmetrySurvey survey{true, 0.0, 0.0, true};
    const std::size_t rows_end = std::min(row_end, parameters);
    for (std::size_t row = row_first; row < rows_end; row += kSurveyBlock) {
        for (std::size_t column = row; column < parameters; column += kSurveyBlock) {
            survey_pairs(matrix, parameters, row, std::min(row + kSurveyBlock, rows_end), column,
                         std::min(column + kSurveyBlock, parameters), survey);
        }
    }
    return survey;
}

}  // namespace portable

#if VENDREL_X86_KERNELS
// AVX2: four-lane vectors, 4 by 2 x 4 tiles (8 accumulators of the 16 registers).
VENDREL_TARGET_AVX2_BEGIN
namespace avx2 {
using Vec = Vec4;
constexpr int kRows = 4;
constexpr int kVectors = 2;
constexpr int kPanelVectors = 8;

#include "variational/tdvp_kernel_bodies.inc"

// Four rows by four columns at a time: two 128-bit halves of rows 0 and 2 (1 and 3) share a register,
// lanes multiply by the matching vector elements, and one unpack per column pair yields the column
// (S(r0, c) v_c, ..., S(r3, c) v_c) that the four row chains add in column order.
inline __m256d pair_rows(const double* upper, const double* lower) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(upper)), _mm_loadu_pd(lower), 1);
}

template <int B>
[[gnu::always_inline]] inline void row_block(const double* matrix, std::size_t parameters, const double* vector,
                                             double* out, std::size_t row) {
    const std::size_t whole = parameters / 4 * 4;
    // One pointer per block of four rows; the block's other rows sit one, two and three row lengths on.
    const std::size_t one = parameters;
    const std::size_t two = 2 * parameters;
    const std::size_t three = 3 * parameters;
    __m256d acc[B];
    const double* blocks[B];
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
        acc[b] = _mm256_set1_pd(-0.0);
        blocks[b] = matrix + (row + 4 * b) * parameters;
    }
    for (std::size_t c = 0; c < whole; c += 4) {
        const __m256d v_low = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(vector + c));
        const __m256d v_high = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(vector + c + 2));
#pragma GCC unroll 8
        for (int b = 0; b < B; ++b) {
            const double* const r = blocks[b] + c;
            const __m256d even_low = _mm256_mul_pd(pair_rows(r, r + two), v_low);
            const __m256d odd_low = _mm256_mul_pd(pair_rows(r + one, r + three), v_low);
            const __m256d even_high = _mm256_mul_pd(pair_rows(r + 2, r + two + 2), v_high);
            const __m256d odd_high = _mm256_mul_pd(pair_rows(r + one + 2, r + three + 2), v_high);
            acc[b] = _mm256_add_pd(acc[b], _mm256_unpacklo_pd(even_low, odd_low));
            acc[b] = _mm256_add_pd(acc[b], _mm256_unpackhi_pd(even_low, odd_low));
            acc[b] = _mm256_add_pd(acc[b], _mm256_unpacklo_pd(even_high, odd_high));
            acc[b] = _mm256_add_pd(acc[b], _mm256_unpackhi_pd(even_high, odd_high));
        }
    }
    for (std::size_t c = whole; c < parameters; ++c) {
        const __m256d x = _mm256_set1_pd(vector[c]);
#pragma GCC unroll 8
        for (int b = 0; b < B; ++b) {
            const double* const r = blocks[b] + c;
            const __m256d column = _mm256_set_pd(r[three], r[two], r[one], r[0]);
            acc[b] = _mm256_add_pd(acc[b], _mm256_mul_pd(column, x));
        }
    }
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
        _mm256_storeu_pd(out + row + 4 * b, acc[b]);
    }
}

void row_matvec(const double* matrix, std::size_t parameters, const double* vector, double* out, std::size_t row_first,
                std::size_t row_end) {
    std::size_t row = row_first;
    for (; row + 16 <= row_end; row += 16) {
        row_block<4>(matrix, parameters, vector, out, row);
    }
    for (; row + 4 <= row_end; row += 4) {
        row_block<1>(matrix, parameters, vector, out, row);
    }
    for (; row < row_end; ++row) {
        const double* m = matrix + row * parameters;
        double sum = -0.0;
        for (std::size_t c = 0; c < parameters; ++c) {
            sum = sum + m[c] * vector[c];
        }
        out[row] = sum;
    }
}

// An exactly symmetric S needs only its upper triangle: element (r, c) right of the diagonal block
// serves both row r (term c, as stored) and row c (term r, standing in for its bitwise-equal mirror).
// Groups of rows are swept in order, so every row's sum still meets its columns in order: first the
// mirrored terms of all earlier groups (added row by row as those groups went by), then the columns of
// its own group, read as stored, then the columns to the right. The lower triangle outside the
// diagonal blocks is never read, which halves the memory traffic of a product too big for the caches.

// Adds the columns [column_first, column_end) of the rows [first, end) to their sums, read as stored,
// row by row.
[[gnu::always_inline]] inline void add_row_terms(const double* matrix, std::size_t parameters, const double* vector,
                                                 double* out, std::size_t first, std::size_t end,
                                                 std::size_t column_first, std::size_t column_end) {
    for (std::size_t row = first; row < end; ++row) {
        const double* m = matrix + row * parameters;
        double sum = out[row];
        for (std::size_t column = column_first; column < column_end; ++column) {
            sum = sum + m[column] * vector[column];
        }
        out[row] = sum;
    }
}

// The columns right of the group four at a time: each block of four elements adds to the group's row
// sums (as stored) and to the four columns' sums (as mirrors). Returns the first column not done.
template <int B>
[[gnu::always_inline]] inline std::size_t add_right_columns(const double* matrix, std::size_t parameters,
                                                            const double* vector, double* out, std::size_t first,
                                                            std::size_t end) {
    __m256d acc[B];
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
        acc[b] = _mm256_loadu_pd(out + first + 4 * b);
    }
    // One pointer per block of four rows walks right; the block's other rows are addressed as
    // offsets of one, two and three row lengths, which keeps the addresses in registers.
    const std::size_t one = parameters;
    const std::size_t two = 2 * parameters;
    const std::size_t three = 3 * parameters;
    const double* block_rows[B];
    for (int b = 0; b < B; ++b) {
        block_rows[b] = matrix + (first + 4 * b) * parameters + end;
    }
    const double* const v_rows = vector + first;
    std::size_t c = end;
    for (; c + 4 <= parameters; c += 4) {
        const __m256d v_columns = _mm256_loadu_pd(vector + c);
        __m256d mirrored = _mm256_loadu_pd(out + c);
#pragma GCC unroll 8
        for (int b = 0; b < B; ++b) {
            const double* const rows = block_rows[b];
            const __m256d elements[4] = {_mm256_loadu_pd(rows), _mm256_loadu_pd(rows + one),
                                         _mm256_loadu_pd(rows + two), _mm256_loadu_pd(rows + three)};
            block_rows[b] = rows + 4;
            __m256d products[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                mirrored = _mm256_add_pd(mirrored, _mm256_mul_pd(elements[j], _mm256_broadcast_sd(v_rows + 4 * b + j)));
                products[j] = _mm256_mul_pd(elements[j], v_columns);
            }
            // Transpose the four rows of products into four columns (rows in lanes).
            const __m256d low_01 = _mm256_unpacklo_pd(products[0], products[1]);
            const __m256d high_01 = _mm256_unpackhi_pd(products[0], products[1]);
            const __m256d low_23 = _mm256_unpacklo_pd(products[2], products[3]);
            const __m256d high_23 = _mm256_unpackhi_pd(products[2], products[3]);
            acc[b] = _mm256_add_pd(acc[b], _mm256_permute2f128_pd(low_01, low_23, 0x20));
            acc[b] = _mm256_add_pd(acc[b], _mm256_permute2f128_pd(high_01, high_23, 0x20));
            acc[b] = _mm256_add_pd(acc[b], _mm256_permute2f128_pd(low_01, low_23, 0x31));
            acc[b] = _mm256_add_pd(acc[b], _mm256_permute2f128_pd(high_01, high_23, 0x31));
        }
        _mm256_storeu_pd(out + c, mirrored);
    }
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) {
        _mm256_storeu_pd(out + first + 4 * b, acc[b]);
    }
    return c;
}

// The last columns [from, P), fewer than four: first as mirrors, column by column, then as stored,
// row by row.
[[gnu::always_inline]] inline void add_last_columns(const double* matrix, std::size_t parameters, const double* vector,
                                                    double* out, std::size_t first, std::size_t end, std::size_t from) {
    for (std::size_t column = from; column < parameters; ++column) {
        double mirrored = out[column];
        for (std::size_t row = first; row < end; ++row) {
            mirrored = mirrored + matrix[row * parameters + column] * vector[row];
        }
        out[column] = mirrored;
    }
    add_row_terms(matrix, parameters, vector, out, first, end, from, parameters);
}

template <int B>
[[gnu::always_inline]] inline void symmetric_matvec_impl(const double* matrix, std::size_t parameters,
                                                         const double* vector, double* out, std::size_t row_first,
                                                         std::size_t row_end) {
    constexpr std::size_t kGroup = 4 * B;
    static_assert(kBandRows % kGroup == 0, "a band starts on a group");
    const std::size_t rows_end = std::min(row_end, parameters);
    for (std::size_t first = row_first; first < rows_end; first += kGroup) {
        const std::size_t end = std::min(first + kGroup, parameters);
        // The group's own columns, read as stored.
        add_row_terms(matrix, parameters, vector, out, first, end, first, end);
        if (end == parameters) {
            break;
        }
        const std::size_t from = add_right_columns<B>(matrix, parameters, vector, out, first, end);
        add_last_columns(matrix, parameters, vector, out, first, end, from);
    }
}

// Groups of four rows with sixteen registers, of eight with the thirty-two that AVX-512 gives even
// to four-lane code: measured fastest, close to the memory bandwidth for matrices beyond the caches.
void symmetric_matvec(const double* matrix, std::size_t parameters, const double* vector, double* out,
                      std::size_t row_first, std::size_t row_end) {
    symmetric_matvec_impl<1>(matrix, parameters, vector, out, row_first, row_end);
}

// Four by four blocks: rows r..r+3 of the upper block against the transposed block at (c, r), so
// each comparison pairs S(r, c) with S(c, r); blocks on the diagonal meet themselves, harmlessly.
// Columns past the last multiple of four are surveyed one pair at a time.
SymmetrySurvey survey_symmetry(const double* matrix, std::size_t parameters, std::size_t row_first,
                               std::size_t row_end) {
    const std::size_t whole = parameters / 4 * 4;
    const std::size_t rows_end = std::min(row_end, parameters);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
    __m256d finite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256i exact = _mm256_set1_epi64x(-1);
    __m256d scale = _mm256_setzero_pd();
    __m256d asymmetry = _mm256_setzero_pd();
    for (std::size_t row_block = row_first; row_block < std::min(rows_end, whole); row_block += kSurveyBlock) {
        const std::size_t block_end = std::min({row_block + kSurveyBlock, rows_end, whole});
        for (std::size_t column_block = row_block; column_block < whole; column_block += kSurveyBlock) {
            const std::size_t column_end = std::min(column_block + kSurveyBlock, whole);
            for (std::size_t row = row_block; row < block_end; row += 4) {
                for (std::size_t column = std::max(column_block, row); column < column_end; column += 4) {
                    __m256d upper[4];
                    __m256d lower[4];
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k) {
                        upper[k] = _mm256_loadu_pd(matrix + (row + k) * parameters + column);
                        lower[k] = _mm256_loadu_pd(matrix + (column + k) * parameters + row);
                    }
                    const __m256d low_01 = _mm256_unpacklo_pd(lower[0], lower[1]);
                    const __m256d high_01 = _mm256_unpackhi_pd(lower[0], lower[1]);
                    const __m256d low_23 = _mm256_unpacklo_pd(lower[2], lower[3]);
                    const __m256d high_23 = _mm256_unpackhi_pd(lower[2], lower[3]);
                    const __m256d mirror[4] = {
                        _mm256_permute2f128_pd(low_01, low_23, 0x20), _mm256_permute2f128_pd(high_01, high_23, 0x20),
                        _mm256_permute2f128_pd(low_01, low_23, 0x31), _mm256_permute2f128_pd(high_01, high_23, 0x31)};
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k) {
                        const __m256d magnitude = _mm256_andnot_pd(sign, upper[k]);
                        finite = _mm256_and_pd(finite, _mm256_cmp_pd(magnitude, largest, _CMP_LE_OQ));
                        scale = _mm256_max_pd(scale, magnitude);
                        const __m256d difference = _mm256_andnot_pd(sign, _mm256_sub_pd(upper[k], mirror[k]));
                        asymmetry = _mm256_max_pd(asymmetry, difference);
                        exact = _mm256_and_si256(
                            exact, _mm256_cmpeq_epi64(_mm256_castpd_si256(upper[k]), _mm256_castpd_si256(mirror[k])));
                        const __m256d mirror_magnitude = _mm256_andnot_pd(sign, mirror[k]);
                        finite = _mm256_and_pd(finite, _mm256_cmp_pd(mirror_magnitude, largest, _CMP_LE_OQ));
                        scale = _mm256_max_pd(scale, mirror_magnitude);
                    }
                }
            }
        }
    }
    double scale_lanes[4];
    double asymmetry_lanes[4];
    _mm256_storeu_pd(scale_lanes, scale);
    _mm256_storeu_pd(asymmetry_lanes, asymmetry);
    SymmetrySurvey survey{_mm256_movemask_pd(finite) == 0xF, 0.0, 0.0,
                          _mm256_movemask_pd(_mm256_castsi256_pd(exact)) == 0xF};
    for (int lane = 0; lane < 4; ++lane) {
        survey.scale = std::max(survey.scale, scale_lanes[lane]);
        survey.largest_asymmetry = std::max(survey.largest_asymmetry, asymmetry_lanes[lane]);
    }
    // Pairs (r, c), r <= c, with c in the last partial group of four.
    survey_pairs(matrix, parameters, row_first, rows_end, whole, parameters, survey);
    return survey;
}

}  // namespace avx2
VENDREL_TARGET_END

// AVX-512: eight-lane vectors and 32 registers, 8 by 2 x 8 tiles. Only plain multiplies and adds are
// written and contraction is off, so the fused forms this instruction set also offers never appear.
VENDREL_TARGET_AVX512_BEGIN
namespace avx512 {
using Vec = Vec8;
constexpr int kRows = 8;
constexpr int kVectors = 2;
constexpr int kPanelVectors = 8;

#include "variational/tdvp_kernel_bodies.inc"

void symmetric_matvec(const double* matrix, std::size_t parameters, const double* vector, double* out,
                      std::size_t row_first, std::size_t row_end) {
    avx2::symmetric_matvec_impl<2>(matrix, parameters, vector, out, row_first, row_end);
}

}  // namespace avx512
VENDREL_TARGET_END
#endif

constexpr Kernels kPortable{
    .instruction_set = InstructionSet::portable,
    .qgt_width = portable::kQgtWidth,
    .qgt_chunk = portable::qgt_chunk,
    .centre_sample = portable::centre_sample,
    .add_weighted_row = portable::add_weighted_row,
    .panel_height = portable::kPanelHeight,
    .packed_matvec = portable::packed_matvec,
    .row_matvec = portable::row_matvec,
    .symmetric_matvec = nullptr,
    .survey_symmetry = portable::survey_symmetry,
    .name = "portable",
};

#if VENDREL_X86_KERNELS
constexpr Kernels kAvx2{
    .instruction_set = InstructionSet::avx2,
    .qgt_width = avx2::kQgtWidth,
    .qgt_chunk = avx2::qgt_chunk,
    .centre_sample = avx2::centre_sample,
    .add_weighted_row = avx2::add_weighted_row,
    .panel_height = avx2::kPanelHeight,
    .packed_matvec = avx2::packed_matvec,
    .row_matvec = avx2::row_matvec,
    .symmetric_matvec = avx2::symmetric_matvec,
    .survey_symmetry = avx2::survey_symmetry,
    .name = "avx2",
};

// The upper-triangle product runs its four-lane code on registers 16 to 31, which only AVX-512 VL
// encodes: the table needs F and VL, as InstructionSet::avx512 does.
constexpr Kernels kAvx512{
    .instruction_set = InstructionSet::avx512,
    .qgt_width = avx512::kQgtWidth,
    .qgt_chunk = avx512::qgt_chunk,
    .centre_sample = avx512::centre_sample,
    .add_weighted_row = avx512::add_weighted_row,
    .panel_height = avx512::kPanelHeight,
    .packed_matvec = avx512::packed_matvec,
    .row_matvec = avx2::row_matvec,
    .symmetric_matvec = avx512::symmetric_matvec,
    .survey_symmetry = avx2::survey_symmetry,
    .name = "avx512",
};
#endif

}  // namespace

const KernelTables<Kernels>& tables() {
#if VENDREL_X86_KERNELS
    static const KernelTables<Kernels> built{&kPortable, &kAvx2, &kAvx512};
#else
    static const KernelTables<Kernels> built{&kPortable};
#endif
    return built;
}

}  // namespace vendrel::variational::tdvp_kernels
