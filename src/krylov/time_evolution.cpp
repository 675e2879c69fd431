// The Krylov time evolution: validation, the workspace allocated once, Lanczos steps and the answers at
// the requested times.
#include "krylov/time_evolution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/assign_or_return.hpp"
#include "common/checked_count.hpp"
#include "common/complex.hpp"
#include "common/work_poll.hpp"
#include "krylov/basis_passes.hpp"
#include "krylov/projected_eigensolver.hpp"
#include "krylov/vector_sums.hpp"

namespace vendrel::krylov {

namespace {

// A complex entry of a state or basis vector.
constexpr std::uint64_t kBytesPerEntry = 2 * sizeof(double);

// A residual norm below this multiple of the operator's scale ends the Lanczos process: the Krylov space
// is invariant to rounding, and a division by the norm would amplify rounding noise into a basis vector.
constexpr double kBreakdown = 8.0 * std::numeric_limits<double>::epsilon();

// The small arrays of the projected problem for Krylov dimension m, in doubles: the diagonal and the
// off-diagonal of T, T itself as the eigensolver reads it (m by m), and ProjectedExponential's 2 m of
// workspace. The eigensolver's own arrays come on top (ProjectedEigensolver::heap_bytes).
constexpr std::uint64_t projected_doubles(std::uint64_t m) { return 2 * m + m * m + 2 * m; }

// Everything an evolution allocates, sized once.
struct Workspace {
    std::vector<double> vectors;        // m + 1 slots of 2 d reals: the state and the Krylov basis
    std::vector<double> small;          // projected_doubles(m)
    std::vector<Complex> weights;       // m: ProjectedExponential's scratch
    std::vector<Complex> coefficients;  // m
    std::vector<Complex> overlaps;      // m: one Gram-Schmidt pass's coefficients
    std::vector<const double*> basis;   // m: the basis vectors of a pass
    std::vector<PairwiseSum> sums;      // 2 m: the running sums of a pass's products
    ProjectedEigensolver eigensolver{0};
};

Result<void, EvolutionError> validate_options(const EvolutionOptions& options) {
    if (options.max_krylov_dimension < 1 || options.max_krylov_dimension > kMaxKrylovDimension) {
        return fail(evolution_error::InvalidKrylovDimension{options.max_krylov_dimension});
    }
    if (!std::isfinite(options.tolerance) || !(options.tolerance > 0.0)) {
        return fail(evolution_error::InvalidTolerance{options.tolerance});
    }
    return {};
}

// The evolution proper, once the inputs passed their checks.
class Evolution {
public:
    Evolution(const SymmetricOperator& hamiltonian, std::span<const double> times, const EvolutionOptions& options,
              std::size_t krylov_dimension, StateObserver observer)
        : hamiltonian_(hamiltonian),
          times_(times),
          options_(options),
          m_(krylov_dimension),
          reals_(2 * hamiltonian.dimension()),
          observer_(observer) {
        report_.krylov_dimension = 0;
        report_.times.reserve(times.size());
        // A basis of a gigabyte takes a while to fill, its page faults included: filled with polls.
        assign_with_polls(work_.vectors, (m_ + 1) * reals_, 0.0, poll_);
        work_.small.resize(projected_doubles(m_));
        work_.weights.resize(m_);
        work_.coefficients.resize(m_);
        work_.overlaps.resize(m_);
        work_.basis.resize(m_);
        work_.sums.resize(2 * m_);
        work_.eigensolver = ProjectedEigensolver(m_);
    }

    Result<EvolutionReport, EvolutionError> run(std::span<const double> state) {
        VENDREL_RETURN_IF_ERROR(load(state), fail);
        std::size_t next = 0;
        while (next < times_.size()) {
            // Times the last step's end reached (to rounding), and time 0, are answered by the state.
            for (; next < times_.size() && times_[next] <= now_; ++next) answer(next, slot(0), 0.0);
            if (next == times_.size()) break;
            VENDREL_ASSIGN_OR_RETURN(next, step(next), fail);
        }
        return std::move(report_);
    }

private:
    // Copies the state into slot(0), normalised in imaginary time.
    Result<void, EvolutionError> load(std::span<const double> state) {
        const std::span<double> current = slot(0);
        std::copy(state.begin(), state.end(), current.begin());
        pass();
        if (options_.kind == TimeKind::Imaginary) {
            const double length = norm(current);
            pass();
            if (length == 0.0) return fail(evolution_error::ZeroState{});
            divide(current, length, poll_);
        }
        return {};
    }

    // One step from the state in slot(0) at now_: a Krylov basis, the longest step within the
    // tolerance, the answers to the times `next`, ... it covers, and the state at its end (unless no
    // time is left). Returns the first time not answered.
    Result<std::size_t, EvolutionError> step(std::size_t next) {
        const double length = norm(slot(0));
        pass();
        if (length == 0.0) {
            // A zero state stays zero in real time (imaginary time refused it up front).
            for (; next < times_.size(); ++next) answer(next, slot(0), 0.0);
            return next;
        }
        divide(slot(0), length, poll_);
        VENDREL_ASSIGN_OR_RETURN(const double residual, build_basis(), fail);
        const std::span<double> small(work_.small);
        const std::span<double> tridiagonal = small.subspan(2 * m_, m_ * m_);
        for (std::size_t r = 0; r < basis_size_; ++r) {
            for (std::size_t s = r; s < basis_size_; ++s) {
                tridiagonal[r * m_ + s] = s == r ? small[r] : s == r + 1 ? small[m_ + r] : 0.0;
            }
        }
        ProjectedEigensolver& eigensolver = work_.eigensolver;
        if (!eigensolver.solve(tridiagonal, m_, basis_size_)) return fail(evolution_error::NoStep{now_});
        const ProjectedExponential exponential(options_.kind, eigensolver.values(), eigensolver.vectors(), residual,
                                               small.subspan(2 * m_ + m_ * m_, 2 * m_), work_.weights);
        const double step = exponential.longest_step(times_.back() - now_, options_.tolerance, previous_step_);
        if (!(step > 0.0)) return fail(evolution_error::NoStep{now_});
        ++steps_;
        previous_step_ = step;
        const std::span<double> target = slot(basis_size_);
        const double scale = options_.kind == TimeKind::Real ? length : 1.0;
        for (; next < times_.size() && times_[next] - now_ <= step; ++next) {
            const double elapsed = times_[next] - now_;
            combine(exponential, elapsed, scale, target);
            answer(next, target, exponential.error_bound(elapsed));
        }
        if (next == times_.size()) return next;
        const double end = now_ + step;
        if (end == now_) return fail(evolution_error::NoStep{now_});
        combine(exponential, step, scale, target);
        accumulated_ += exponential.error_bound(step);
        first_slot_ = (first_slot_ + basis_size_) % (m_ + 1);
        now_ = end;
        return next;
    }

    // Slot j of the rotating storage: the state (before it is normalised into v_1) or basis vector j + 1
    // is slot(j); the slot after the basis receives the residual and then the answers and the next state.
    std::span<double> slot(std::size_t j) {
        const std::size_t index = (first_slot_ + j) % (m_ + 1);
        return std::span<double>(work_.vectors).subspan(index * reals_, reals_);
    }

    // Lanczos from the unit vector in slot(0): the three-term recurrence, then one classical Gram-Schmidt
    // pass against the whole basis (the full reorthogonalisation that keeps it orthonormal to rounding),
    // its products in one sweep and its subtraction, with the residual's norm, in another. Fills T's
    // diagonal small[0, m) and off-diagonal small[m, 2m), sets basis_size_, and returns the residual
    // norm beta (the off-diagonal entry after the last).
    Result<double, EvolutionError> build_basis() {
        const std::span<double> alpha = std::span<double>(work_.small).first(m_);
        const std::span<double> beta = std::span<double>(work_.small).subspan(m_, m_);
        const double scale = hamiltonian_.norm_bound();
        double residual = 0.0;
        for (std::size_t j = 0; j < m_; ++j) {
            const std::span<double> w = slot(j + 1);
            hamiltonian_.apply(slot(j), w, 2);
            ++applications_;
            alpha[j] = dot(slot(j), w);
            pass();
            work_.basis[j] = slot(j).data();
            const std::span<const double* const> basis(work_.basis.data(), j + 1);
            const std::span<Complex> overlaps = std::span<Complex>(work_.overlaps).first(j + 1);
            // The recurrence subtracts alpha v_j, then beta v_(j-1): the last one or two basis vectors.
            overlaps[0] = Complex{alpha[j], 0.0};
            if (j > 0) overlaps[1] = Complex{beta[j - 1], 0.0};
            const double* recurrence[2] = {basis[j], j > 0 ? basis[j - 1] : nullptr};
            static_cast<void>(subtract_complex_combination(w, std::span<const double* const>(recurrence, j > 0 ? 2 : 1),
                                                           overlaps.first(j > 0 ? 2 : 1), poll_));
            complex_dots(basis, w, overlaps, work_.sums, poll_);
            residual = std::sqrt(subtract_complex_combination(w, basis, overlaps, poll_));
            if (!std::isfinite(alpha[j]) || !std::isfinite(residual)) {
                return fail(evolution_error::NonFiniteAction{now_});
            }
            beta[j] = residual;
            basis_size_ = j + 1;
            const double reach = (std::isfinite(scale) ? std::fabs(scale) : 0.0) + std::fabs(alpha[j]) +
                                 (j > 0 ? beta[j - 1] : 0.0);
            if (residual <= kBreakdown * reach) break;
            if (j + 1 < m_) divide(w, residual, poll_);
        }
        report_.krylov_dimension = std::max(report_.krylov_dimension, basis_size_);
        return residual;
    }

    // target = scale * sum_j c_j(elapsed) v_j, normalised in imaginary time.
    void combine(const ProjectedExponential& exponential, double elapsed, double scale, std::span<double> target) {
        const std::span<Complex> c = std::span<Complex>(work_.coefficients).first(basis_size_);
        exponential.coefficients(elapsed, c);
        for (Complex& coefficient : c) coefficient = Complex{coefficient.re * scale, coefficient.im * scale};
        assign_complex_multiple(target, c[0], slot(0), poll_);
        for (std::size_t j = 1; j < basis_size_; ++j) {
            add_complex_multiple(target, c[j], slot(j), poll_);
        }
        if (options_.kind == TimeKind::Imaginary) {
            const double length = norm(target);
            pass();
            divide(target, length, poll_);
        }
    }

    // Reports one pass over a vector to the interrupt poll, in reals touched.
    void pass() { poll_(reals_); }

    // Hands the state of time `index` to the observer and reports it. The sampled bound of a partial step
    // is not monotone in its length to the last bit, so a time's bound is at least its predecessor's.
    void answer(std::size_t index, std::span<const double> state, double step_bound) {
        const double bound = report_.times.empty()
                                 ? accumulated_ + step_bound
                                 : std::max(accumulated_ + step_bound, report_.times.back().error_bound);
        report_.times.push_back(TimeReport{bound, steps_, applications_});
        observer_(index, state);
    }

    const SymmetricOperator& hamiltonian_;
    std::span<const double> times_;
    const EvolutionOptions& options_;
    std::size_t m_;
    std::size_t reals_;
    StateObserver observer_;
    WorkPoll poll_;
    EvolutionReport report_;
    Workspace work_;
    std::size_t first_slot_ = 0;
    std::size_t basis_size_ = 0;
    double now_ = 0.0;
    double accumulated_ = 0.0;
    double previous_step_ = 0.0;
    std::uint64_t steps_ = 0;
    std::uint64_t applications_ = 0;
};

}  // namespace

Result<std::size_t, EvolutionError> krylov_dimension(std::uint64_t dimension, const EvolutionOptions& options) {
    VENDREL_RETURN_IF_ERROR(validate_options(options), fail);
    if (dimension == 0) return fail(evolution_error::EmptyOperator{});
    const std::uint64_t wanted = std::min<std::uint64_t>(options.max_krylov_dimension, dimension);
    const std::uint64_t smallest = std::min<std::uint64_t>(2, wanted);
    // Whole vectors of 16 d bytes that fit, one of them the state's.
    const CheckedCount vector_bytes = CheckedCount(kBytesPerEntry) * dimension;
    const std::uint64_t fitting = vector_bytes.overflowed() ? 0 : options.memory_limit / vector_bytes.value();
    if (fitting < smallest + 1) {
        const CheckedCount needed = vector_bytes * (smallest + 1);
        return fail(evolution_error::MemoryLimit{options.memory_limit,
                                                 needed.get().value_or(std::numeric_limits<std::uint64_t>::max())});
    }
    return static_cast<std::size_t>(std::min(wanted, fitting - 1));
}

std::optional<std::uint64_t> evolution_peak_bytes(std::uint64_t dimension, const EvolutionOptions& options,
                                                  std::uint64_t time_count) {
    const auto m = krylov_dimension(dimension, options);
    if (!m) return std::nullopt;
    const CheckedCount bytes = CheckedCount(kBytesPerEntry) * dimension * (*m + 1) +
                               bytes_of<double>(projected_doubles(*m)) + bytes_of<Complex>(*m) * 3 +
                               bytes_of<const double*>(*m) + bytes_of<PairwiseSum>(2 * *m) +
                               CheckedCount(ProjectedEigensolver::heap_bytes(*m)) + bytes_of<TimeReport>(time_count);
    return bytes.get();
}

Result<void, EvolutionError> validate_times(std::span<const double> times) {
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (!std::isfinite(times[k])) return fail(evolution_error::NonFiniteTime{k});
        if (times[k] < 0.0) return fail(evolution_error::NegativeTime{k, times[k]});
        if (k > 0 && times[k] < times[k - 1]) return fail(evolution_error::DecreasingTime{k, times[k - 1], times[k]});
    }
    return {};
}

Result<EvolutionReport, EvolutionError> evolve(const SymmetricOperator& hamiltonian, std::span<const double> state,
                                               std::span<const double> times, const EvolutionOptions& options,
                                               StateObserver observer) {
    const std::uint64_t dimension = hamiltonian.dimension();
    VENDREL_ASSIGN_OR_RETURN(const std::size_t m, krylov_dimension(dimension, options), fail);
    if (state.size() != 2 * dimension) {
        return fail(evolution_error::Length{"state", 2 * dimension, state.size()});
    }
    VENDREL_RETURN_IF_ERROR(validate_times(times), fail);
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (!std::isfinite(state[i])) return fail(evolution_error::NonFiniteState{i});
    }
    Evolution evolution(hamiltonian, times, options, m, observer);
    return evolution.run(state);
}

Result<EvolutionReport, EvolutionError> evolve_states(const SymmetricOperator& hamiltonian,
                                                      std::span<const double> state, std::span<const double> times,
                                                      const EvolutionOptions& options, std::span<double> states) {
    const std::uint64_t reals = 2 * static_cast<std::uint64_t>(hamiltonian.dimension());
    const CheckedCount expected = CheckedCount(reals) * times.size();
    if (expected.overflowed() || states.size() != expected.value()) {
        return fail(evolution_error::Length{
            "output", expected.get().value_or(std::numeric_limits<std::uint64_t>::max()), states.size()});
    }
    const auto copy = [&](std::size_t index, std::span<const double> answer) {
        std::copy(answer.begin(), answer.end(), states.begin() + static_cast<std::ptrdiff_t>(index * reals));
    };
    return evolve(hamiltonian, state, times, options, copy);
}

}  // namespace vendrel::krylov
