// The dense QGT (validation, product, shifted solve), the guarded dot product and conjugate gradients.
#include "variational/qgt.hpp"

#include "common/checked_count.hpp"

#include "common/interrupt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "common/work_poll.hpp"
#include "variational/peak_bytes.hpp"
#include "variational/qgt_product_checks.hpp"
#include "variational/tdvp_kernels.hpp"

namespace vendrel::variational {

using detail::checked_product;

namespace {

// Smallest positive normal double: the floor of the symmetry tolerance for an all-zero matrix.
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kSymmetryTolerance = 1e-12;
// The product from which the shifted solve of a small S reads a copy packed for it.
constexpr std::uint64_t kPackFromProduct = 2;
// From this dimension on S no longer fits the level-2 cache: products are bound by memory, a packed
// copy no longer pays, and reading half of an exactly symmetric S does.
constexpr std::uint64_t kLargeFrom = 512;
// A product with the packed copy is one kernel call; below kLargeFrom it stays within the work
// between two interrupt checks.
static_assert(kLargeFrom * kLargeFrom <= kWorkBetweenPolls);
// A right-hand side whose largest magnitude is below this is solved scaled up by a power of two. The
// recurrence's squared norms then start near 1 instead of below 2^-512, which leaves room for the
// squares of residuals reduced by any tolerance down to about 1e-76 to stay normal numbers; without
// the scaling they underflow, and a rhs below about 1e-154 has a squared norm of zero.
constexpr double kRescaleBelow = 0x1p-256;
// The same at the large end: from this magnitude on the rhs is solved scaled down. Its squared norm
// and the curvatures d.Ad then stay far below the largest double; without the scaling a rhs of about
// 1e154 or more has an infinite squared norm, and a solvable system was refused.
constexpr double kRescaleFrom = 0x1p256;

}  // namespace

Result<DenseQgt, TDVPError> DenseQgt::create(std::uint64_t parameters, std::vector<double> data) {
    const CheckedCount squared = CheckedCount(parameters) * parameters;
    if (parameters == 0 || squared.overflowed()) {
        return fail(TDVPError{tdvp_error::InvalidParameter{"QGT dimension"}});
    }
    const std::uint64_t elements = squared.value();
    if (data.size() != elements) {
        return fail(TDVPError{tdvp_error::Shape{elements, data.size()}});
    }
    // One pass, in blocks, finds whether every element is finite, the largest magnitude and the
    // largest difference between an element and its mirror. Maxima are exact in any order, and some
    // pair differs by more than the tolerance exactly when the largest difference does, so this
    // decides as an element-by-element walk would. Whether S is symmetric bit for bit is noted for
    // the solve.
    // The survey goes in bands of rows so that the host can stop a check of a huge matrix.
    const tdvp_kernels::Kernels& kernel = tdvp_kernels::best();
    tdvp_kernels::SymmetrySurvey survey{true, 0.0, 0.0, true};
    WorkPoll poll;
    const std::uint64_t band = rows_per_poll(parameters, tdvp_kernels::kBandRows);
    for (std::uint64_t first = 0; first < parameters; first += band) {
        const std::uint64_t end = std::min(first + band, parameters);
        const tdvp_kernels::SymmetrySurvey part = kernel.survey_symmetry(data.data(), parameters, first, end);
        survey.finite = survey.finite && part.finite;
        survey.scale = std::max(survey.scale, part.scale);
        survey.largest_asymmetry = std::max(survey.largest_asymmetry, part.largest_asymmetry);
        survey.exact = survey.exact && part.exact;
        poll((end - first) * parameters);
    }
    if (!survey.finite) {
        return fail(TDVPError{tdvp_error::NonFinite{"QGT"}});
    }
    const double tolerance = std::max(survey.scale, kSmallestNormal) * kSymmetryTolerance;
    if (survey.largest_asymmetry > tolerance) {
        return fail(TDVPError{tdvp_error::InvalidParameter{"symmetric QGT"}});
    }
    return DenseQgt(parameters, std::move(data), survey.exact, survey.scale);
}

namespace {

// S as panels of `height` rows, column after column within a panel (rows past P are zero), so that
// the product can run down the columns with the rows side by side in vector lanes.
// Every element is written (padding included), so the storage is left uninitialised until then.
std::unique_ptr<double[]> pack_panels(std::span<const double> data, std::size_t parameters, std::size_t height,
                                      std::size_t stride) {
    auto packed = std::make_unique_for_overwrite<double[]>(stride * parameters);
    double* out = packed.get();
    for (std::size_t first = 0; first < stride; first += height) {
        const std::size_t rows = std::min(height, parameters - std::min(first, parameters));
        for (std::size_t column = 0; column < parameters; ++column) {
            std::size_t j = 0;
            for (; j < rows; ++j) {
                out[j] = data[(first + j) * parameters + column];
            }
            for (; j < height; ++j) {
                out[j] = 0.0;
            }
            out += height;
        }
    }
    return packed;
}

// S v by bands of rows, S row-major, with a check for an interrupt between bands.
void banded_rows(const tdvp_kernels::Kernels& kernel, const double* matrix, std::size_t parameters,
                 const double* vector, double* out) {
    WorkPoll poll;
    const std::size_t band = rows_per_poll(parameters, tdvp_kernels::kBandRows);
    for (std::size_t first = 0; first < parameters; first += band) {
        const std::size_t end = std::min(first + band, parameters);
        kernel.row_matvec(matrix, parameters, vector, out, first, end);
        poll((end - first) * parameters);
    }
}

// The same for an exactly symmetric S read above its diagonal blocks; the bands go in row order.
void banded_upper_triangle(const tdvp_kernels::Kernels& kernel, const double* matrix, std::size_t parameters,
                           const double* vector, double* out) {
    WorkPoll poll;
    std::fill(out, out + parameters, -0.0);
    const std::size_t band = rows_per_poll(parameters, tdvp_kernels::kBandRows);
    for (std::size_t first = 0; first < parameters; first += band) {
        const std::size_t end = std::min(first + band, parameters);
        kernel.symmetric_matvec(matrix, parameters, vector, out, first, end);
        poll((end - first) * (parameters - first));
    }
}

}  // namespace

Result<std::vector<double>, TDVPError> DenseQgt::matvec(std::span<const double> vector) const {
    return checked_product(parameters_, vector, parameters_, [&](double* out) {
        banded_rows(tdvp_kernels::best(), data_.data(), parameters_, vector.data(), out);
    });
}

namespace {
[[nodiscard]] Result<CGResult, TDVPError> solve_cg_scaled(MatvecRef matvec_fn, std::span<const double> rhs,
                                                          double tolerance, std::uint64_t max_iterations,
                                                          int operator_exponent);
}  // namespace

Result<CGResult, TDVPError> solve_shifted(MatvecRef product, std::uint64_t parameters, std::span<const double> rhs,
                                          double lambda, double tolerance, std::uint64_t max_iterations) {
    return detail::solve_shifted_scaled(product, parameters, rhs, lambda, tolerance, max_iterations, 0);
}

Result<CGResult, TDVPError> detail::solve_shifted_scaled(MatvecRef product, std::uint64_t parameters,
                                                         std::span<const double> rhs, double lambda, double tolerance,
                                                         std::uint64_t max_iterations, int operator_exponent) {
    if (!std::isfinite(lambda) || lambda < 0.0) {
        return fail(TDVPError{tdvp_error::InvalidParameter{"Tikhonov lambda"}});
    }
    const auto shifted = [&](std::span<const double> vector) -> MatvecResult {
        auto image = product(vector);
        if (!image) {
            return image;
        }
        std::vector<double>& w = *image;
        for (std::size_t i = 0; i < w.size(); ++i) {
            w[i] = lambda * vector[i] + w[i];
        }
        return image;
    };
    auto result = solve_cg_scaled(shifted, rhs, tolerance, max_iterations, operator_exponent);
    // A nonzero right-hand side of the wrong length already fails in the first product with this very
    // error; an all-zero one would return early with a direction of the wrong length as a success.
    if (result && rhs.size() != parameters) {
        return fail(TDVPError{tdvp_error::Shape{parameters, rhs.size()}});
    }
    return result;
}

namespace {

// How the products of one shifted solve read S.
enum class SolveLayout : std::uint8_t {
    // A small S: the first product reads the rows as stored, the later ones a copy packed in panels.
    PackedFromSecond,
    // A large S (beyond the level-2 cache, where every product streams S from memory): the rows.
    Rows,
    // A large S that is symmetric bit for bit, where the kernels can: above its diagonal blocks only.
    UpperTriangle,
};

SolveLayout choose_solve_layout(std::uint64_t parameters, bool exactly_symmetric, const tdvp_kernels::Kernels& kernel) {
    if (parameters < kLargeFrom) return SolveLayout::PackedFromSecond;
    if (exactly_symmetric && kernel.symmetric_matvec != nullptr) return SolveLayout::UpperTriangle;
    return SolveLayout::Rows;
}

// The rows of a product's result within a solve: padded to whole panels, as the packed product writes
// them, whatever the layout (solve_peak_bytes counts one such result).
std::size_t padded_rows(const tdvp_kernels::Kernels& kernel, std::uint64_t parameters) {
    const std::size_t height = kernel.panel_height;
    return (parameters + height - 1) / height * height;
}

// The products of SolveLayout::PackedFromSecond. Packing costs about one product, so a solve that
// stops after one iteration does not pay for it; the copy is made by the second product.
class PackedFromSecondProducts {
public:
    PackedFromSecondProducts(const tdvp_kernels::Kernels& kernel, std::span<const double> data,
                             std::uint64_t parameters)
        : kernel_(kernel), data_(data), parameters_(parameters), stride_(padded_rows(kernel, parameters)) {}

    MatvecResult operator()(std::span<const double> vector) {
        ++products_;
        if (products_ < kPackFromProduct) {
            return checked_product(parameters_, vector, parameters_, [&](double* out) {
                banded_rows(kernel_, data_.data(), parameters_, vector.data(), out);
            });
        }
        return checked_product(parameters_, vector, stride_, [&](double* out) {
            if (!packed_) packed_ = pack_panels(data_, parameters_, kernel_.panel_height, stride_);
            kernel_.packed_matvec(packed_.get(), stride_, parameters_, vector.data(), out);
        });
    }

private:
    const tdvp_kernels::Kernels& kernel_;
    std::span<const double> data_;
    std::uint64_t parameters_;
    std::size_t stride_;
    std::unique_ptr<double[]> packed_;
    std::uint64_t products_ = 0;
};

// The products of SolveLayout::Rows.
class RowProducts {
public:
    RowProducts(const tdvp_kernels::Kernels& kernel, std::span<const double> data, std::uint64_t parameters)
        : kernel_(kernel), data_(data), parameters_(parameters), stride_(padded_rows(kernel, parameters)) {}

    MatvecResult operator()(std::span<const double> vector) const {
        return checked_product(parameters_, vector, stride_, [&](double* out) {
            banded_rows(kernel_, data_.data(), parameters_, vector.data(), out);
        });
    }

private:
    const tdvp_kernels::Kernels& kernel_;
    std::span<const double> data_;
    std::uint64_t parameters_;
    std::size_t stride_;
};

// The products of SolveLayout::UpperTriangle.
class UpperTriangleProducts {
public:
    UpperTriangleProducts(const tdvp_kernels::Kernels& kernel, std::span<const double> data, std::uint64_t parameters)
        : kernel_(kernel), data_(data), parameters_(parameters), stride_(padded_rows(kernel, parameters)) {}

    MatvecResult operator()(std::span<const double> vector) const {
        return checked_product(parameters_, vector, stride_, [&](double* out) {
            banded_upper_triangle(kernel_, data_.data(), parameters_, vector.data(), out);
        });
    }

private:
    const tdvp_kernels::Kernels& kernel_;
    std::span<const double> data_;
    std::uint64_t parameters_;
    std::size_t stride_;
};

}  // namespace

int DenseQgt::solve_exponent(double lambda) const {
    if (!std::isfinite(lambda) || lambda < 0.0) return 0;
    double largest = largest_magnitude_;
    if (largest < 0.0) {
        WorkPoll poll;
        largest = 0.0;
        const std::uint64_t band = rows_per_poll(parameters_, tdvp_kernels::kBandRows) * parameters_;
        for (std::size_t first = 0; first < data_.size(); first += band) {
            const std::size_t end = std::min<std::size_t>(first + band, data_.size());
            for (std::size_t i = first; i < end; ++i) largest = std::max(largest, std::fabs(data_[i]));
            poll(end - first);
        }
    }
    const double scale = std::max(largest, lambda);
    if (scale == 0.0 || (scale >= kRescaleBelow && scale < kRescaleFrom)) return 0;
    int exponent = 0;
    static_cast<void>(std::frexp(scale, &exponent));
    return -exponent;
}

Result<CGResult, TDVPError> DenseQgt::solve(std::span<const double> rhs, double lambda, double tolerance,
                                            std::uint64_t max_iterations) const& {
    if (solve_exponent(lambda) == 0) return solve_as_stored(rhs, lambda, tolerance, max_iterations, 0);
    DenseQgt copy(*this);
    return std::move(copy).solve(rhs, lambda, tolerance, max_iterations);
}

Result<CGResult, TDVPError> DenseQgt::solve(std::span<const double> rhs, double lambda, double tolerance,
                                            std::uint64_t max_iterations) && {
    // S and lambda times 2^exponent: (2^e S + 2^e lambda I) x' = rhs is solved by x' = 2^-e x. Exact
    // for every element that stays normal, and a mirror pair stays equal, so S stays as symmetric as
    // it was.
    const int exponent = solve_exponent(lambda);
    if (exponent == 0) return solve_as_stored(rhs, lambda, tolerance, max_iterations, 0);
    WorkPoll poll;
    const std::uint64_t band = rows_per_poll(parameters_, tdvp_kernels::kBandRows) * parameters_;
    for (std::size_t first = 0; first < data_.size(); first += band) {
        const std::size_t end = std::min<std::size_t>(first + band, data_.size());
        for (std::size_t i = first; i < end; ++i) data_[i] = std::ldexp(data_[i], exponent);
        poll(end - first);
    }
    largest_magnitude_ = -1.0;
    return solve_as_stored(rhs, std::ldexp(lambda, exponent), tolerance, max_iterations, exponent);
}

Result<CGResult, TDVPError> DenseQgt::solve_as_stored(std::span<const double> rhs, double lambda, double tolerance,
                                                      std::uint64_t max_iterations, int operator_exponent) const {
    const tdvp_kernels::Kernels& kernel = tdvp_kernels::best();
    switch (choose_solve_layout(parameters_, exactly_symmetric_, kernel)) {
        case SolveLayout::PackedFromSecond: {
            PackedFromSecondProducts products(kernel, data_, parameters_);
            return detail::solve_shifted_scaled(products, parameters_, rhs, lambda, tolerance, max_iterations,
                                                operator_exponent);
        }
        case SolveLayout::UpperTriangle: {
            UpperTriangleProducts products(kernel, data_, parameters_);
            return detail::solve_shifted_scaled(products, parameters_, rhs, lambda, tolerance, max_iterations,
                                                operator_exponent);
        }
        case SolveLayout::Rows:
            break;
    }
    RowProducts products(kernel, data_, parameters_);
    return detail::solve_shifted_scaled(products, parameters_, rhs, lambda, tolerance, max_iterations,
                                        operator_exponent);
}

// What create and solve hold at once, at the latest product (for a small S the second one, which
// packs S while its own result is allocated): S, the work vectors x, r and d of the recurrence and
// the scaled copy of a tiny or huge rhs, one product's result padded to the panel height, and the packed copy.
// A product's result lives until the next one is asked for, so only one is alive at a time.
std::optional<std::uint64_t> solve_peak_bytes(std::uint64_t parameters) noexcept {
    const CheckedCount p = parameters;
    const CheckedCount stride = p.round_up(tdvp_kernels::best().panel_height);
    CheckedCount doubles = p * p + p * 4 + stride;
    if (parameters < kLargeFrom) doubles = doubles + stride * p;
    return (doubles * sizeof(double)).get();
}

Result<double, TDVPError> dot(std::span<const double> left, std::span<const double> right) {
    if (left.size() != right.size()) {
        return fail(TDVPError{tdvp_error::Shape{left.size(), right.size()}});
    }
    double sum = -0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        sum = sum + left[i] * right[i];
    }
    if (!std::isfinite(sum)) {
        return fail(TDVPError{tdvp_error::NonFinite{"dot product"}});
    }
    return sum;
}

namespace {

// Conjugate gradients on a checked right-hand side (finite, non-empty, options valid) and an operator
// 2^operator_exponent times the one meant: the direction multiplied by 2^(operator_exponent - unscale)
// and the residual norm by 2^-unscale at the end.
Result<CGResult, TDVPError> run_cg(MatvecRef matvec_fn, std::span<const double> rhs, double tolerance,
                                   std::uint64_t max_iterations, int unscale, int operator_exponent) {
    const auto finish = [unscale, operator_exponent](std::vector<double> direction, double residual_norm,
                                                     std::uint64_t iterations,
                                                     bool converged) -> Result<CGResult, TDVPError> {
        if (operator_exponent != unscale) {
            for (double& element : direction) element = std::ldexp(element, operator_exponent - unscale);
        }
        if (unscale != 0) residual_norm = std::ldexp(residual_norm, -unscale);
        // A solution beyond the largest double (a rhs scaled back up, or a nearly singular S) would be
        // handed out as infinities and reported as a success.
        if (!std::ranges::all_of(direction, [](double value) { return std::isfinite(value); })) {
            return fail(TDVPError{tdvp_error::NonFinite{"CG direction"}});
        }
        if (!std::isfinite(residual_norm)) {
            return fail(TDVPError{tdvp_error::NonFinite{"CG residual norm"}});
        }
        return CGResult(std::move(direction), residual_norm, iterations, converged);
    };
    const std::size_t n = rhs.size();
    std::vector<double> x(n, 0.0);
    std::vector<double> r(rhs.begin(), rhs.end());
    std::vector<double> d = r;

    const auto rr_first = dot(r, r);
    if (!rr_first) {
        return fail(rr_first.error());
    }
    double rr = *rr_first;
    if (std::sqrt(rr) == 0.0) {
        return finish(std::move(x), 0.0, 0, true);
    }
    const double target = tolerance * std::sqrt(rr);

    // Every iteration asks, whatever P: an iteration costs at least a product, and the products of a
    // large P ask between their bands of rows as well.
    InterruptPoll poll(1);
    // rhs - A x into `out`, and its squared norm.
    const auto true_residual = [&](std::vector<double>& out) -> Result<double, TDVPError> {
        poll();
        const auto image = matvec_fn(x);
        if (!image) return fail(image.error());
        for (std::size_t i = 0; i < n; ++i) out[i] = rhs[i] - (*image)[i];
        return dot(out, out);
    };
    // Once the recurrence has started over, every result reports the true residual's norm; r is no
    // longer needed then, and takes it.
    bool restarted = false;
    const auto finish_unconverged = [&](double recurrence_norm,
                                        std::uint64_t iterations) -> Result<CGResult, TDVPError> {
        if (!restarted) return finish(std::move(x), recurrence_norm, iterations, false);
        const auto true_rr = true_residual(r);
        if (!true_rr) return fail(true_rr.error());
        return finish(std::move(x), std::sqrt(*true_rr), iterations, false);
    };
    for (std::uint64_t iteration = 0; iteration < max_iterations; ++iteration) {
        poll();
        double rr_next = 0.0;
        bool breakdown = false;
        {
            // The product lives only in this block, so that no two are alive at once.
            const auto q = matvec_fn(d);
            if (!q) {
                return fail(q.error());
            }
            const auto denominator = dot(d, *q);
            if (!denominator) {
                return fail(denominator.error());
            }
            // d.Ad <= 0: the operator is not positive definite along d, so the step is meaningless.
            breakdown = !std::isfinite(*denominator) || *denominator <= 0.0;
            if (!breakdown) {
                const double alpha = rr / *denominator;
                const std::vector<double>& qv = *q;
                for (std::size_t i = 0; i < n; ++i) {
                    x[i] = alpha * d[i] + x[i];
                    r[i] = r[i] - alpha * qv[i];
                }
                const auto rr_step = dot(r, r);
                if (!rr_step) {
                    return fail(rr_step.error());
                }
                rr_next = *rr_step;
            }
        }
        if (breakdown) {
            return finish_unconverged(std::sqrt(rr), iteration);
        }
        if (target >= std::sqrt(rr_next)) {
            // A direction beyond the largest double is refused as such, not through its product.
            if (!std::ranges::all_of(x, [](double value) { return std::isfinite(value); })) {
                return finish(std::move(x), std::sqrt(rr_next), iteration + 1, true);
            }
            const auto rr_true = true_residual(r);
            if (!rr_true) {
                return fail(rr_true.error());
            }
            if (target >= std::sqrt(*rr_true)) {
                return finish(std::move(x), std::sqrt(restarted ? *rr_true : rr_next), iteration + 1, true);
            }
            // The recurrence drifted from the true residual: start over from x along it.
            restarted = true;
            rr = *rr_true;
            d = r;
            continue;
        }
        const double beta = rr_next / rr;
        for (std::size_t i = 0; i < n; ++i) {
            d[i] = r[i] + beta * d[i];
        }
        rr = rr_next;
    }
    return finish_unconverged(std::sqrt(rr), max_iterations);
}

Result<CGResult, TDVPError> solve_cg_scaled(MatvecRef matvec_fn, std::span<const double> rhs, double tolerance,
                                            std::uint64_t max_iterations, int operator_exponent) {
    if (rhs.empty() || !std::isfinite(tolerance) || tolerance <= 0.0 || max_iterations == 0) {
        return fail(TDVPError{tdvp_error::InvalidParameter{"CG options"}});
    }
    if (!std::ranges::all_of(rhs, [](double value) { return std::isfinite(value); })) {
        return fail(TDVPError{tdvp_error::NonFinite{"CG right-hand side"}});
    }
    double largest = 0.0;
    for (const double value : rhs) largest = std::max(largest, std::fabs(value));
    if (largest == 0.0 || (largest >= kRescaleBelow && largest < kRescaleFrom)) {
        return run_cg(matvec_fn, rhs, tolerance, max_iterations, 0, operator_exponent);
    }
    // A tiny or huge rhs: solve S x' = 2^k rhs with the largest element of 2^k rhs in [0.5, 1), then x = 2^-k x'.
    // Multiplying by a power of two is exact in both directions while the numbers stay normal, and
    // every step of the recurrence commutes with it (alpha and beta are ratios of equally scaled
    // quantities), so this is the very solve the unscaled arithmetic would make with unlimited range:
    // the same iterations, the same verdict, the direction and residual scaled back. (Scaled down, an
    // element below 2^-1022 of the largest one becomes subnormal and is rounded: it adds nothing a
    // double could show to the squared norm, which the largest element keeps at least 0.25.)
    int exponent = 0;
    static_cast<void>(std::frexp(largest, &exponent));
    const int scale = -exponent;
    std::vector<double> scaled(rhs.size());
    for (std::size_t i = 0; i < rhs.size(); ++i) scaled[i] = std::ldexp(rhs[i], scale);
    return run_cg(matvec_fn, scaled, tolerance, max_iterations, scale, operator_exponent);
}

}  // namespace

Result<CGResult, TDVPError> solve_cg(MatvecRef matvec_fn, std::span<const double> rhs, double tolerance,
                                     std::uint64_t max_iterations) {
    return solve_cg_scaled(matvec_fn, rhs, tolerance, max_iterations, 0);
}

}  // namespace vendrel::variational
