// Estimation of the TDVP statistics from weighted samples, the QGT by register tiles over chunks of samples.
#include "variational/tdvp_statistics.hpp"
#include "common/assign_or_return.hpp"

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
    const CheckedCount stride = p.round_up(tdvp_kernels::best().qgt_width);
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
    VENDREL_ASSIGN_OR_RETURN(const auto& samples,
                             normalise_samples(weights, local_energies, derivatives.size(), parameter_count), fail);
    return estimate_tdvp(samples, local_energies, derivatives, parameter_count, mode);
}

namespace {

// The samples of one estimate: normalised probabilities, local energies and the derivative rows.
struct Samples {
    std::span<const double> probabilities;
    std::span<const Complex> local_energies;
    std::span<const Complex> derivatives;
    std::uint64_t parameters;
    Complex energy_mean;
};

// The probability-weighted mean of the derivative rows, sample by sample in order.
std::vector<Complex> derivative_means(const tdvp_kernels::Kernels& kernel, const Samples& samples, WorkPoll& poll) {
    const std::uint64_t p = samples.parameters;
    std::vector<Complex> means(p, Complex{0.0, 0.0});
    for (std::uint64_t s = 0; s < samples.probabilities.size(); ++s) {
        kernel.add_weighted_row(samples.derivatives.data() + s * p, samples.probabilities[s], p, means.data());
        poll(p);
    }
    return means;
}

// The QGT accumulator's rows, padded to the kernel's tile width.
std::size_t padded_stride(const tdvp_kernels::Kernels& kernel, std::uint64_t p) {
    const std::size_t width = kernel.qgt_width;
    const std::size_t stride = (p + width - 1) / width * width;
    // P just below 2^32 keeps P^2 countable, but the padded square might not be; the plain estimate
    // cannot allocate such a matrix either (its P^2 exceeds what a vector may hold).
    const CheckedCount accumulator = CheckedCount(stride) * stride;
    if (accumulator.overflowed() || accumulator.value() > std::vector<double>().max_size()) {
        throw std::length_error("TDVP QGT accumulator");
    }
    return stride;
}

// One chunk of samples centred into separate real and imaginary rows of `stride` doubles, with their
// probabilities.
struct CentredChunk {
    CentredChunk(std::size_t samples, std::size_t stride)
        : stride(stride), re(samples * stride, 0.0), im(samples * stride, 0.0), probabilities(samples) {}
    std::size_t stride;
    std::vector<double> re;
    std::vector<double> im;
    std::vector<double> probabilities;
};

// What the pass over the samples sums besides the QGT: the forces and the energy variance.
struct ForceSums {
    explicit ForceSums(std::uint64_t p) : real(p, 0.0), imag(p, 0.0) {}
    double variance = 0.0;
    std::vector<double> real;
    std::vector<double> imag;
};

// Centres the `count` samples from `first` into `chunk`, adding their force and variance terms in
// sample order.
void centre_chunk(const tdvp_kernels::Kernels& kernel, const Samples& samples, std::span<const Complex> means,
                  std::uint64_t first, std::size_t count, CentredChunk& chunk, ForceSums& sums) {
    const std::uint64_t p = samples.parameters;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t s = first + i;
        const double probability = samples.probabilities[s];
        chunk.probabilities[i] = probability;
        const Complex delta_energy = samples.local_energies[s] - samples.energy_mean;
        sums.variance = sums.variance + probability * norm_squared(delta_energy);
        kernel.centre_sample(samples.derivatives.data() + s * p, means.data(), p, delta_energy, probability,
                             chunk.re.data() + i * chunk.stride, chunk.im.data() + i * chunk.stride, sums.real.data(),
                             sums.imag.data());
    }
}

// Adds the chunk's `count` samples to the padded upper triangle, a band of rows at a time: rows k of a
// band take (stride - k) * count multiply-adds, and a band is about the work between two checks.
void add_chunk_to_qgt(const tdvp_kernels::Kernels& kernel, const CentredChunk& chunk, std::size_t count,
                      std::uint64_t p, std::vector<double>& qgt, WorkPoll& poll) {
    const std::size_t stride = chunk.stride;
    const std::size_t band = rows_per_poll(stride * chunk.probabilities.size(), tdvp_kernels::kBandRows);
    for (std::size_t row = 0; row < p; row += band) {
        kernel.qgt_chunk(qgt.data(), stride, p, chunk.re.data(), chunk.im.data(), chunk.probabilities.data(), count,
                         row, row + band);
        poll(std::min(band, p - row) * (stride - row) * count);
    }
}

// Compacts the padded rows to P columns in place (a row never moves right, and row k is read before
// anything at or after it is written), then mirrors the upper triangle.
void compact_and_mirror(std::vector<double>& qgt, std::uint64_t p, std::size_t stride, WorkPoll& poll) {
    for (std::uint64_t k = 0; k < p; ++k) {
        std::memmove(qgt.data() + k * p + k, qgt.data() + k * stride + k, (p - k) * sizeof(double));
        for (std::uint64_t l = 0; l < k; ++l) {
            qgt[k * p + l] = qgt[l * p + k];
        }
        // The mirrored reads walk a column: count them as several elements each.
        poll(p + 4 * k);
    }
    qgt.resize(p * p);
}

}  // namespace

// The QGT is accumulated tile by tile over chunks of samples: each chunk is centred once into separate
// real and imaginary rows, then every tile of the upper triangle keeps its elements in registers while
// it walks the chunk's samples in order. Each element still receives exactly the increments
// p_s Re[conj(dO_k) dO_l] in sample order, and (k, l) and (l, k) share them, so the result is the plain
// loop's to the bit and exactly symmetric. Rows of the accumulator are padded to the kernel's tile
// width; the padding is dropped when the matrix is mirrored.
Result<TDVPStatistics, TDVPError> estimate_tdvp(const NormalisedSamples& normalised,
                                                std::span<const Complex> local_energies,
                                                std::span<const Complex> derivatives, std::uint64_t parameter_count,
                                                TDVPMode mode) {
    const std::uint64_t n = normalised.probabilities.size();
    const std::uint64_t p = parameter_count;
    // The samples were checked with spans of these lengths (so n * p does not overflow).
    if (local_energies.size() != n) return fail(TDVPError{tdvp_error::Shape{n, local_energies.size()}});
    if (derivatives.size() != n * p) return fail(TDVPError{tdvp_error::Shape{n * p, derivatives.size()}});
    const Samples samples{normalised.probabilities, local_energies, derivatives, p, normalised.energy_mean};

    const tdvp_kernels::Kernels& kernel = tdvp_kernels::best();
    // One count of work for the whole estimate: every step reports what it did.
    WorkPoll poll;
    const std::vector<Complex> means = derivative_means(kernel, samples, poll);
    const std::size_t stride = padded_stride(kernel, p);
    CentredChunk chunk(chunk_samples(stride), stride);
    ForceSums sums(p);
    // Hundreds of megabytes for a large P: zeroed in pieces, with checks between them.
    std::vector<double> qgt = filled_with_polls(stride * stride, 0.0, poll);
    for (std::uint64_t first = 0; first < n; first += chunk.probabilities.size()) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.probabilities.size(), n - first));
        centre_chunk(kernel, samples, means, first, count, chunk, sums);
        poll(count * p);
        add_chunk_to_qgt(kernel, chunk, count, p, qgt, poll);
    }
    compact_and_mirror(qgt, p, stride, poll);
    return detail::assemble_statistics(mode, p, std::move(qgt), std::move(sums.real), std::move(sums.imag),
                                       samples.energy_mean, sums.variance, n);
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
