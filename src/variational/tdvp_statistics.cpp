// Estimation of the TDVP statistics from weighted samples, the QGT by register tiles over chunks of samples.
#include "variational/tdvp_statistics.hpp"

#include "common/checked_count.hpp"
#include "common/interrupt.hpp"
#include "variational/peak_bytes.hpp"
#include "variational/sample_weights.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/work_poll.hpp"
#include "variational/tdvp_kernels.hpp"

namespace vendrel::variational {

namespace {

// Doubles of centred samples (real and imaginary rows each) per chunk: small enough that a chunk stays
// in the level-2 cache while every tile walks it.
constexpr std::size_t kChunkDoubles = 1 << 15;
constexpr std::size_t kMinChunk = 16;
constexpr std::size_t kMaxChunk = 256;

// Samples per chunk for QGT rows padded to `stride` (not zero).
std::size_t chunk_samples(std::size_t stride) {
    return std::clamp<std::size_t>(kChunkDoubles / stride, kMinChunk, kMaxChunk);
}

}  // namespace

// Everything the estimate allocates stays alive until its statistics are assembled at the end, where
// the right-hand side is added: the probabilities (N), the derivative means (P complex), the chunk's
// centred rows (2 x chunk x stride) and probabilities, the forces (2 P), the padded QGT (stride^2,
// compacted in place) and the right-hand side (P). A refused input allocates less.
std::optional<std::uint64_t> estimate_peak_bytes(std::uint64_t samples, std::uint64_t parameters) noexcept {
    if (samples == 0 || parameters == 0) return 0;
    const CheckedCount p = parameters;
    const CheckedCount stride = p.round_up(kernels::best().qgt_width);
    const auto stride_value = stride.get();
    if (!stride_value) return std::nullopt;
    const CheckedCount chunk = chunk_samples(*stride_value);
    const CheckedCount doubles = CheckedCount(samples) + stride * stride + chunk * stride * 2 + chunk + p * 5;
    return (doubles * sizeof(double)).get();
}

Result<TDVPStatistics, TDVPError> estimate_tdvp(std::span<const double> weights,
                                                std::span<const Complex> local_energies,
                                                std::span<const Complex> derivatives, std::uint64_t parameter_count,
                                                TDVPMode mode) {
    VENDREL_TRY_ASSIGN(const auto& samples,
                       normalise_samples(weights, local_energies, derivatives.size(), parameter_count));
    return estimate_tdvp(samples, local_energies, derivatives, parameter_count, mode);
}

Result<TDVPStatistics, TDVPError> estimate_tdvp(const NormalisedSamples& samples,
                                                std::span<const Complex> local_energies,
                                                std::span<const Complex> derivatives, std::uint64_t parameter_count,
                                                TDVPMode mode) {
    const std::vector<double>& probabilities = samples.probabilities;
    const std::uint64_t n = probabilities.size();
    const std::uint64_t p = parameter_count;
    // The samples were checked with spans of these lengths (so n * p does not overflow).
    if (local_energies.size() != n) return fail(TDVPError{tdvp_error::Shape{n, local_energies.size()}});
    if (derivatives.size() != n * p) return fail(TDVPError{tdvp_error::Shape{n * p, derivatives.size()}});
    const Complex energy_mean = samples.energy_mean;

    const kernels::Kernels& kernel = kernels::best();
    // One count of work for the whole estimate: every loop below reports what it did.
    WorkPoll poll;

    std::vector<Complex> derivative_means(p, Complex{0.0, 0.0});
    for (std::uint64_t s = 0; s < n; ++s) {
        kernel.add_weighted_row(derivatives.data() + s * p, probabilities[s], p, derivative_means.data());
        poll(p);
    }

    // The QGT is accumulated tile by tile over chunks of samples: each chunk is centred once into
    // separate real and imaginary rows, then every tile of the upper triangle keeps its elements in
    // registers while it walks the chunk's samples in order. Each element still receives exactly the
    // increments p_s Re[conj(dO_k) dO_l] in sample order, and (k, l) and (l, k) share them, so the
    // result is the plain loop's to the bit and exactly symmetric. Rows of the accumulator are padded to
    // the kernel's tile width; the padding is dropped when the matrix is mirrored below.
    const std::size_t width = kernel.qgt_width;
    const std::size_t stride = (p + width - 1) / width * width;
    // P just below 2^32 keeps P^2 countable, but the padded square might not be; the plain estimate
    // cannot allocate such a matrix either (its P^2 exceeds what a vector may hold).
    const CheckedCount accumulator = CheckedCount(stride) * stride;
    if (accumulator.overflowed() || accumulator.value() > std::vector<double>().max_size()) {
        throw std::length_error("TDVP QGT accumulator");
    }
    const std::size_t chunk = chunk_samples(stride);
    std::vector<double> centred_re(chunk * stride, 0.0);
    std::vector<double> centred_im(chunk * stride, 0.0);
    std::vector<double> chunk_probabilities(chunk);

    double variance = 0.0;
    std::vector<double> force_real(p, 0.0);
    std::vector<double> force_imag(p, 0.0);
    // Hundreds of megabytes for a large P: zeroed in pieces, with checks between them.
    std::vector<double> qgt = filled_with_polls(stride * stride, 0.0, poll);
    // Rows k of the QGT band take (stride - k) * count multiply-adds of a chunk; a band of rows is about
    // the work between two checks.
    const std::size_t band = rows_per_poll(stride * chunk, kernels::kBandRows);
    for (std::uint64_t first = 0; first < n; first += chunk) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, n - first));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t s = first + i;
            const double probability = probabilities[s];
            chunk_probabilities[i] = probability;
            const Complex delta_energy = local_energies[s] - energy_mean;
            variance = variance + probability * norm_squared(delta_energy);
            kernel.centre_sample(derivatives.data() + s * p, derivative_means.data(), p, delta_energy, probability,
                                 centred_re.data() + i * stride, centred_im.data() + i * stride, force_real.data(),
                                 force_imag.data());
        }
        poll(count * p);
        for (std::size_t row = 0; row < p; row += band) {
            kernel.qgt_chunk(qgt.data(), stride, p, centred_re.data(), centred_im.data(), chunk_probabilities.data(),
                             count, row, row + band);
            poll(std::min(band, p - row) * (stride - row) * count);
        }
    }

    // Compact the padded rows to P columns in place (a row never moves right, and row k is read before
    // anything at or after it is written), then mirror the upper triangle.
    for (std::uint64_t k = 0; k < p; ++k) {
        std::memmove(qgt.data() + k * p + k, qgt.data() + k * stride + k, (p - k) * sizeof(double));
        for (std::uint64_t l = 0; l < k; ++l) {
            qgt[k * p + l] = qgt[l * p + k];
        }
        // The mirrored reads walk a column: count them as several elements each.
        poll(p + 4 * k);
    }
    qgt.resize(p * p);

    return detail::assemble_statistics(mode, p, std::move(qgt), std::move(force_real), std::move(force_imag),
                                       energy_mean, variance, n);
}

namespace detail {

Result<TDVPStatistics, TDVPError> assemble_statistics(TDVPMode mode, std::uint64_t parameters, std::vector<double> qgt,
                                                      std::vector<double> force_real, std::vector<double> force_imag,
                                                      Complex energy_mean, double variance, std::uint64_t samples) {
    std::vector<double> rhs(parameters);
    switch (mode) {
        case TDVPMode::RealTime:
            std::ranges::copy(force_imag, rhs.begin());
            break;
        case TDVPMode::ImaginaryTime:
            std::ranges::transform(force_real, rhs.begin(), [](double value) { return -value; });
            break;
    }

    const auto finite = [](double value) { return std::isfinite(value); };
    // The P^2 elements of the QGT are checked in pieces, with a check for an interrupt after each.
    WorkPoll poll;
    bool qgt_finite = true;
    for (std::size_t first = 0; first < qgt.size() && qgt_finite; first += kWorkBetweenPolls) {
        const std::size_t end = std::min<std::size_t>(first + kWorkBetweenPolls, qgt.size());
        qgt_finite = std::all_of(qgt.begin() + static_cast<std::ptrdiff_t>(first),
                                 qgt.begin() + static_cast<std::ptrdiff_t>(end), finite);
        poll(end - first);
    }
    if (!std::isfinite(variance) || !qgt_finite || !std::ranges::all_of(rhs, finite)) {
        return fail(TDVPError{tdvp_error::NonFinite{"derived statistics"}});
    }

    return TDVPStatistics(mode, std::move(rhs), ForceStatistics(std::move(force_real), std::move(force_imag)),
                          DenseQgt(parameters, std::move(qgt)), energy_mean, variance, samples);
}

}  // namespace detail

}  // namespace vendrel::variational
