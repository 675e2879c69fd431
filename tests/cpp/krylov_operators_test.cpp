// The matrix-free model operators against the exact library's dense matrices (full basis and projected
// onto each sector), the full-basis kernel against the plain row-by-row transcription bit for bit, and
// the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/interrupt.hpp"
#include "core/dense_models.hpp"
#include "heap_tracking.hpp"
#include "krylov/compiled_hamiltonian.hpp"
#include "krylov/lane_kernels.hpp"
#include "krylov/model_operators.hpp"
#include "krylov/sectors.hpp"
#include "krylov/spin_operator.hpp"
#include "krylov_models.hpp"

namespace vendrel::krylov {
namespace {

using test_models::count;

// The oracle: every row of the sector summed as written, the diagonal entry (the constant, then the
// diagonal terms in compiled order) times the row's element, then each flip group in increasing flip
// whose column lies in the sector and whose entry is not zero.
std::vector<double> plain_apply(const CompiledHamiltonian& h, const Sector& sector, const std::vector<double>& x,
                                std::size_t width) {
    // The oracle walks the sector's rows; state(row) gives the basis state behind each row.
    const std::uint64_t rows = dimension(sector);
    std::vector<double> y(rows * width);
    for (std::uint64_t row = 0; row < rows; ++row) {
        const std::uint64_t state = std::visit([&](const auto& s) { return s.state(row); }, sector);
        // Each diagonal term adds its coefficient, negated when the state has an odd number of set
        // bits among sign_sites. With sign_sites 0b011 and state 0b001 the count is 1, so the term
        // adds -coefficient.
        double diagonal = h.constant;
        for (const DiagonalTerm& term : h.diagonal) {
            diagonal += (std::popcount(state & term.sign_sites) & 1) != 0 ? -term.coefficient : term.coefficient;
        }
        // y is assigned here, not accumulated. Every row's sum therefore starts with diagonal * x
        // and adds the groups in their compiled order, the order the fast kernels must reproduce
        // bit for bit.
        for (std::size_t c = 0; c < width; ++c) y[row * width + c] = diagonal * x[row * width + c];
        for (const FlipGroup& group : h.groups) {
            const std::uint64_t column = state ^ group.flip;
            // column() maps a basis state to its index in the sector, or gives nothing when the
            // flipped state lies outside it; such terms are dropped.
            const std::optional<SectorColumn> where = std::visit([&](const auto& s) { return s.column(column); },
                                                                 sector);
            if (!where) continue;
            // The entry is chosen by the parity of the column's set bits among sign_sites:
            // entry[0] for even, entry[1] for odd.
            double entry = group.entry[std::popcount(column & group.sign_sites) & 1];
            // A zero entry is skipped rather than added as 0 * x, which could still turn a -0.0
            // sum into +0.0 or carry a NaN or infinity from x.
            if (entry == 0.0) continue;
            // The sector's column can carry a sign, which applies to this entry alone.
            if (where->negate) entry = -entry;
            for (std::size_t c = 0; c < width; ++c) y[row * width + c] += entry * x[where->index * width + c];
        }
    }
    return y;
}

std::vector<double> random_vector(std::size_t length, std::mt19937_64& rng) {
    std::normal_distribution<double> normal;
    std::vector<double> v(length);
    for (double& value : v) value = normal(rng);
    return v;
}

// y is sized for the whole block, dimension * width, before the operator writes into it.
std::vector<double> apply(const SpinOperator& op, const std::vector<double>& x, std::size_t width) {
    std::vector<double> y(op.dimension() * width);
    op.apply(x, y, width);
    return y;
}

// The operator's matrix, column by column from unit vectors.
std::vector<double> operator_matrix(const SpinOperator& op) {
    // Each column is H applied to a unit vector, so building the matrix takes d products and
    // stores the result row-major.
    const std::size_t d = op.dimension();
    std::vector<double> matrix(d * d);
    std::vector<double> unit(d, 0.0);
    for (std::size_t column = 0; column < d; ++column) {
        unit[column] = 1.0;
        const std::vector<double> y = apply(op, unit, 1);
        for (std::size_t row = 0; row < d; ++row) matrix[row * d + column] = y[row];
        unit[column] = 0.0;
    }
    return matrix;
}

// P^T H P for the sector's isometry P into the full basis (the columns of P from expand_to_full).
std::vector<double> projected(const std::vector<double>& dense, const Sector& sector) {
    // Each column of P is a vector in the full basis, of length 2^sites.
    const std::uint64_t full = std::uint64_t{1} << sites(sector);
    const std::uint64_t d = dimension(sector);
    std::vector<double> basis(d * full);
    std::vector<double> unit(d, 0.0), column(full);
    // basis row j holds P e_j, so the stored array is P transposed: d rows of length `full`.
    for (std::uint64_t j = 0; j < d; ++j) {
        unit[j] = 1.0;
        EXPECT_TRUE(expand_to_full(sector, unit, column, 1));
        std::copy(column.begin(), column.end(), basis.begin() + static_cast<std::ptrdiff_t>(j * full));
        unit[j] = 0.0;
    }
    std::vector<double> result(d * d, 0.0);
    for (std::uint64_t a = 0; a < d; ++a) {
        for (std::uint64_t b = 0; b < d; ++b) {
            double sum = 0.0;
            // result[a][b] is the sum over r and c of P[r][a] H[r][c] P[c][b]. Rows where P[r][a]
            // is zero are skipped, since sector vectors have few nonzero entries and each kept row
            // costs a full inner loop.
            for (std::uint64_t r = 0; r < full; ++r) {
                const double left = basis[a * full + r];
                if (left == 0.0) continue;
                for (std::uint64_t c = 0; c < full; ++c) sum += left * dense[r * full + c] * basis[b * full + c];
            }
            result[a * d + b] = sum;
        }
    }
    return result;
}

// One model configuration, holding a matrix-free route and a dense route built from the same
// random inputs.
struct ModelCase {
    std::string name;
    std::uint64_t sites;
    // The operator and the model the dense route builds from the same inputs.
    std::function<Result<SpinOperator, OperatorError>()> build;
    std::function<Result<core::ResolvedModel, core::DenseModelError>()> model;
};

std::vector<ModelCase> model_cases() {
    std::vector<ModelCase> cases;
    // A fixed seed makes the cases the same on every call. The two lambdas copy the same couplings
    // by value, so the two tests that call model_cases see identical models.
    std::mt19937_64 rng(20261213);
    const auto tfim = [&](std::string name, std::uint64_t n, double density, std::string basis,
                          std::optional<Parity> parity) {
        const auto couplings = test_models::random_couplings(n, density, rng);
        const auto fields = test_models::random_values(n, rng);
        // [=] copies the inputs into each lambda, so the lambdas stay valid after this helper's
        // locals are gone.
        cases.push_back({name, n, [=] { return tfim_operator(count(n), couplings, fields, basis, parity); },
                         [=] { return core::tfim_from_dense(count(n), couplings, fields, basis); }});
    };
    const auto heisenberg = [&](std::string name, std::uint64_t n, double density,
                                std::optional<std::uint64_t> weight) {
        const auto couplings = test_models::random_couplings(n, density, rng);
        cases.push_back({name, n, [=] { return heisenberg_operator(count(n), couplings, weight); },
                         [=] { return core::heisenberg_from_dense(count(n), couplings, "z"); }});
    };
    const auto rydberg = [&](std::string name, std::uint64_t n, double density) {
        const auto couplings = test_models::random_couplings(n, density, rng);
        const auto omega = test_models::random_values(n, rng);
        const auto detuning = test_models::random_values(n, rng);
        cases.push_back({name, n, [=] { return rydberg_operator(count(n), couplings, omega, detuning); },
                         [=] { return core::rydberg_from_dense(count(n), couplings, omega, detuning); }});
    };
    tfim("TfimZFull", 7, 1.0, "z", std::nullopt);
    tfim("TfimZSparseFull", 9, 0.3, "z", std::nullopt);
    tfim("TfimXFull", 7, 1.0, "x", std::nullopt);
    tfim("TfimXSparseFull", 8, 0.4, "x", std::nullopt);
    tfim("TfimZEven", 7, 1.0, "z", Parity::Even);
    tfim("TfimZOdd", 8, 0.5, "z", Parity::Odd);
    tfim("TfimXEven", 7, 1.0, "x", Parity::Even);
    tfim("TfimXOdd", 8, 0.5, "x", Parity::Odd);
    // One site and two sites are the smallest systems, where the parity sectors have one or two
    // rows.
    tfim("TfimOneSiteZOdd", 1, 1.0, "z", Parity::Odd);
    tfim("TfimTwoSitesXEven", 2, 1.0, "x", Parity::Even);
    tfim("TfimSmallZFull", 3, 1.0, "z", std::nullopt);
    heisenberg("HeisenbergFull", 7, 1.0, std::nullopt);
    heisenberg("HeisenbergSparseFull", 9, 0.3, std::nullopt);
    // Weights 0 and 6 of 6 sites each select a single basis state. Together with 1 to 5 they cover
    // every weight of the system.
    for (std::uint64_t weight = 0; weight <= 6; ++weight) {
        heisenberg("HeisenbergWeight" + std::to_string(weight), 6, 1.0, weight);
    }
    heisenberg("HeisenbergNineSitesWeight4", 9, 0.5, 4);
    rydberg("RydbergFull", 7, 1.0);
    rydberg("RydbergSparseFull", 8, 0.3);
    return cases;
}

TEST(KrylovOperators, MatchTheDenseMatrixOnEverySector) {
    for (const ModelCase& test : model_cases()) {
        SCOPED_TRACE(test.name);
        auto op = test.build();
        ASSERT_TRUE(op) << to_string(op.error());
        auto model = test.model();
        ASSERT_TRUE(model);
        const std::vector<double> dense = test_models::dense_real_matrix(*model);
        // The full sector is compared with the dense matrix as it stands; any other sector is
        // compared with P^T H P.
        const std::vector<double> expected = std::holds_alternative<FullSector>(op->sector())
                                                 ? dense
                                                 : projected(dense, op->sector());
        const std::vector<double> actual = operator_matrix(*op);
        ASSERT_EQ(actual.size(), expected.size());
        const std::size_t d = op->dimension();
        double largest_row = 0.0;
        for (std::size_t row = 0; row < d; ++row) {
            double row_sum = 0.0;
            for (std::size_t column = 0; column < d; ++column) {
                const double e = expected[row * d + column];
                row_sum += std::fabs(e);
                // A relative tolerance, with 1 added so entries near zero are held to an absolute
                // 1e-13.
                EXPECT_NEAR(actual[row * d + column], e, 1e-13 * (1.0 + std::fabs(e)))
                    << "row " << row << " column " << column;
            }
            largest_row = std::max(largest_row, row_sum);
        }
        // The bound covers the largest absolute row sum, which covers the spectral radius.
        EXPECT_GE(op->norm_bound(), largest_row * (1.0 - 1e-14));
    }
}

TEST(KrylovOperators, EveryRowIsThePlainSumBitForBitAtAnyWidth) {
    std::mt19937_64 rng(7);
    for (const ModelCase& test : model_cases()) {
        auto op = test.build();
        ASSERT_TRUE(op);
        // Each available kernel table is installed for the scope of the loop body, so every
        // implementation is held to the same oracle.
        for (const lane_kernels::Kernels* table : lane_kernels::available()) {
            SCOPED_TRACE(test.name + ", " + table->name + " kernels");
            const lane_kernels::ScopedKernels scope(*table);
            // Width 3 is included so that a block width beyond the real and complex layouts is
            // also checked.
            for (const std::size_t width : {1u, 2u, 3u}) {
                const std::vector<double> x = random_vector(op->dimension() * width, rng);
                const std::vector<double> fast = apply(*op, x, width);
                const std::vector<double> plain = plain_apply(op->hamiltonian(), op->sector(), x, width);
                EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double))) << "width " << width;
                // Each column of a block is the product of that column alone.
                for (std::size_t c = 0; c < width; ++c) {
                    std::vector<double> column(op->dimension());
                    for (std::size_t row = 0; row < column.size(); ++row) column[row] = x[row * width + c];
                    const std::vector<double> single = apply(*op, column, 1);
                    for (std::size_t row = 0; row < column.size(); ++row) {
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(single[row]),
                                  std::bit_cast<std::uint64_t>(fast[row * width + c]));
                    }
                }
            }
        }
    }
}

// Past 2^14 rows the flips of the higher sites are added in later passes, tile by tile: every row
// still gets its terms in the one order.
TEST(KrylovOperators, RowsSplitAcrossPassesAreThePlainSumBitForBit) {
    std::mt19937_64 rng(13);
    // 2^17 rows lie beyond the 2^14 rows that the comment above gives as the limit, so the later
    // passes are exercised.
    const std::uint64_t n = 17;
    const auto couplings = test_models::random_couplings(n, 0.15, rng);
    const auto fields = test_models::random_values(n, rng);
    struct Case {
        std::string name;
        Result<SpinOperator, OperatorError> op;
    };
    Case cases[] = {
        {"TfimZ", tfim_operator(count(n), couplings, fields, "z", std::nullopt)},
        {"TfimX", tfim_operator(count(n), couplings, fields, "x", std::nullopt)},
        {"TfimZOdd", tfim_operator(count(n), couplings, fields, "z", Parity::Odd)},
        {"TfimXEven", tfim_operator(count(n), couplings, fields, "x", Parity::Even)},
        {"Heisenberg", heisenberg_operator(count(n), couplings, std::nullopt)},
        {"Rydberg", rydberg_operator(count(n), couplings, fields, test_models::random_values(n, rng))},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(test.op);
        for (const std::size_t width : {1u, 2u}) {
            const std::vector<double> x = random_vector(test.op->dimension() * width, rng);
            // The oracle is computed once per width, and every kernel table must match it exactly.
            const std::vector<double> plain = plain_apply(test.op->hamiltonian(), test.op->sector(), x, width);
            for (const lane_kernels::Kernels* table : lane_kernels::available()) {
                const lane_kernels::ScopedKernels scope(*table);
                const std::vector<double> fast = apply(*test.op, x, width);
                EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double)))
                    << table->name << " kernels, width " << width;
            }
        }
    }
}

// Where the sector's basis vectors are plain basis states, the sector's rows are the full operator's
// rows of those states, to the bit: checked at sizes past the dense oracle.
TEST(KrylovOperators, SectorRowsAreTheFullRowsOfTheirStates) {
    std::mt19937_64 rng(11);
    struct Case {
        std::string name;
        Result<SpinOperator, OperatorError> sector;
        Result<SpinOperator, OperatorError> full;
    };
    // With 2^12 rows the full operators are still cheap to apply, while the dense oracle is
    // avoided.
    const std::uint64_t n = 12;
    const auto ring = test_models::ring_couplings(n, 1.0);
    const auto couplings = test_models::random_couplings(n, 0.3, rng);
    const auto fields = test_models::random_values(n, rng);
    std::vector<Case> cases;
    cases.push_back({"HeisenbergRingHalfFilling", heisenberg_operator(count(n), ring, 6),
                     heisenberg_operator(count(n), ring, std::nullopt)});
    cases.push_back({"HeisenbergRandomWeight3", heisenberg_operator(count(n), couplings, 3),
                     heisenberg_operator(count(n), couplings, std::nullopt)});
    cases.push_back({"TfimXEven", tfim_operator(count(n), couplings, fields, "x", Parity::Even),
                     tfim_operator(count(n), couplings, fields, "x", std::nullopt)});
    cases.push_back({"TfimXOdd", tfim_operator(count(n), couplings, fields, "x", Parity::Odd),
                     tfim_operator(count(n), couplings, fields, "x", std::nullopt)});
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(test.sector);
        ASSERT_TRUE(test.full);
        const std::vector<double> x = random_vector(test.sector->dimension() * 2, rng);
        std::vector<double> expanded(test.full->dimension() * 2);
        // The test expands the sector vector, applies the full operator, and projects back. Bit
        // equality holds only because each sector row is a single basis state.
        ASSERT_TRUE(expand_to_full(test.sector->sector(), x, expanded, 2));
        const std::vector<double> full_product = apply(*test.full, expanded, 2);
        std::vector<double> restricted(x.size());
        ASSERT_TRUE(project_from_full(test.sector->sector(), full_product, restricted, 2));
        const std::vector<double> sector_product = apply(*test.sector, x, 2);
        EXPECT_EQ(0, std::memcmp(restricted.data(), sector_product.data(), x.size() * sizeof(double)));
    }
}

// An operator holds O(n^2) numbers and nothing of the dimension's size (no diagonal cache): what it
// keeps after construction is within its figure, which is below one vector at 20 sites; a
// product allocates nothing.
TEST(KrylovOperators, HoldNothingOfTheDimensionsSize) {
    std::mt19937_64 rng(31);
    const std::uint64_t n = 20;
    const auto couplings = test_models::random_couplings(n, 1.0, rng);
    const auto fields = test_models::random_values(n, rng);
    struct Case {
        std::string name;
        std::function<Result<SpinOperator, OperatorError>()> build;
    };
    const Case cases[] = {
        {"TfimZ", [&] { return tfim_operator(count(n), couplings, fields, "z", std::nullopt); }},
        {"TfimXOdd", [&] { return tfim_operator(count(n), couplings, fields, "x", Parity::Odd); }},
        {"HeisenbergWeight10", [&] { return heisenberg_operator(count(n), couplings, 10); }},
        {"Rydberg", [&] { return rydberg_operator(count(n), couplings, fields, fields); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The tracked heap bytes are counted before construction, so `held` is what the operator
        // keeps afterwards; temporaries freed during construction are not counted.
        const std::size_t before = testing::heap_bytes_alive();
        auto op = test.build();
        ASSERT_TRUE(op);
        const std::size_t held = testing::heap_bytes_alive() - before;
        // The library's own estimate of an operator's bytes for this sector.
        const std::uint64_t figure = spin_operator_bytes(n, op->sector()).value();
        EXPECT_LE(held, figure);
        // At 20 sites a vector of doubles has 2^20 entries or fewer per sector. The figure must
        // stay below one such vector, so no per-row table can fit.
        EXPECT_LT(figure, op->dimension() * sizeof(double));
        // The peak reported for building the operator must cover what it keeps.
        EXPECT_LE(figure, model_operator_peak_bytes(count(n), op->sector()).value());
        std::vector<double> x(op->dimension(), 1.0), y(op->dimension());
        // The snapshot is taken after x and y exist, so any allocation inside apply shows up as a
        // difference.
        const std::size_t vectors = testing::heap_bytes_alive();
        op->apply(x, y, 1);
        EXPECT_EQ(testing::heap_bytes_alive(), vectors);
    }
}

// Every poll asks to stop, so the first check inside a product interrupts it.
bool always_stop() noexcept { return true; }

TEST(KrylovOperators, ProductsStopWhenTheHostAsks) {
    // Enough rows for several polls in each kind of loop.
    const std::uint64_t n = 18;
    const auto ring = test_models::ring_couplings(n, 1.0);
    const std::vector<double> fields(n, 0.5);
    // The three operators cover the full basis, a parity sector and a weight sector, each with its
    // own loop.
    for (auto op : {tfim_operator(count(n), ring, fields, "z", std::nullopt),
                    tfim_operator(count(n), ring, fields, "z", Parity::Even), heisenberg_operator(count(n), ring, 9)}) {
        ASSERT_TRUE(op);
        std::vector<double> x(op->dimension(), 1.0), y(op->dimension());
        // The check stays installed only for this iteration, so later tests are not interrupted.
        const InterruptCheckScope scope(&always_stop);
        EXPECT_THROW(op->apply(x, y, 1), Interrupted);
    }
}

TEST(KrylovOperators, RefusalsNameTheProblem) {
    std::mt19937_64 rng(3);
    const std::uint64_t n = 4;
    const auto couplings = test_models::random_couplings(n, 1.0, rng);
    const std::vector<double> fields(n, 1.0);
    auto asymmetric = couplings;
    // Index 1 is J[0][1]; J[1][0] keeps its old value, which makes the matrix asymmetric.
    asymmetric[1] += 0.5;
    // Compiles a dense model's Hamiltonian. SpinOperator::create can then be given a sector
    // directly, bypassing the model functions' own choice of sector.
    const auto compiled = [&](Result<core::ResolvedModel, core::DenseModelError> model) {
        EXPECT_TRUE(model);
        return *compile_hamiltonian(model->hamiltonian());
    };
    struct Case {
        std::string name;
        Result<SpinOperator, OperatorError> result;
        std::string message;
    };
    const Case cases[] = {
        {"WeightAboveSites", heisenberg_operator(count(n), couplings, 5), "Hamming weight 5 exceeds the 4-site system"},
        {"CouplingsChecked", tfim_operator(count(n), asymmetric, fields, "z", std::nullopt),
         core::to_string(core::tfim_from_dense(count(n), asymmetric, fields, "z").error())},
        {"BasisChecked", tfim_operator(count(n), couplings, fields, "y", Parity::Even),
         core::to_string(core::tfim_from_dense(count(n), couplings, fields, "y").error())},
        {"TfimHasNoWeight",
         SpinOperator::create(compiled(core::tfim_from_dense(count(n), couplings, fields, "z")),
                              *FixedWeightSector::create(n, 2), "tfim"),
         "model tfim does not conserve the Hamming weight"},
        {"RydbergHasNoGlobalFlip",
         SpinOperator::create(compiled(core::rydberg_from_dense(count(n), couplings, fields, fields)),
                              *ParitySector::create(n, ParityOperator::GlobalFlip, Parity::Even), "rydberg"),
         "model rydberg does not conserve the parity"},
        {"TfimZHasNoWeightParity",
         SpinOperator::create(compiled(core::tfim_from_dense(count(n), couplings, fields, "z")),
                              *ParitySector::create(n, ParityOperator::WeightParity, Parity::Even), "tfim"),
         "model tfim does not conserve the parity"},
        {"SectorOfOtherSites",
         SpinOperator::create(compiled(core::tfim_from_dense(count(n), couplings, fields, "z")),
                              *FullSector::create(n + 1), "tfim"),
         "sector of 5 sites for a Hamiltonian of 4 sites"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_FALSE(test.result);
        EXPECT_EQ(to_string(test.result.error()), test.message);
    }
    // 62 sites is the largest system a sector accepts, and 63 is refused when the sector is
    // created.
    EXPECT_EQ(to_string(FullSector::create(63).error()), "matrix-free operators act on at most 62 sites, received 63");
}

}  // namespace
}  // namespace vendrel::krylov
