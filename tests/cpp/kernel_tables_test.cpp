// Choosing a kernel table: the widest the processor runs, never one it cannot, and overrides that nest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kernel_tables.hpp"
#include "exact/eigensolver_kernels.hpp"
#include "exact/full_basis_operator.hpp"
#include "variational/tdvp_kernels.hpp"

namespace vendrel {
namespace {

// Each fake table carries only the instruction set it is tagged with and a name, so offers can be
// compared as ordered lists of names and picks by address.
struct FakeKernels {
    InstructionSet instruction_set;
    const char* name;
};

// The tests check picks by pointer identity against these three objects, so tables are always
// passed by address.
constexpr FakeKernels kPortable{InstructionSet::portable, "portable"};
constexpr FakeKernels kAvx2{InstructionSet::avx2, "avx2"};
constexpr FakeKernels kAvx512{InstructionSet::avx512, "avx512"};

// Three processors described by which instruction sets they run: all of them, all but AVX-512, and
// portable code alone.
bool runs_everything(InstructionSet) { return true; }
bool runs_no_avx512(InstructionSet set) { return set != InstructionSet::avx512; }
bool runs_portable_only(InstructionSet set) { return set == InstructionSet::portable; }

// Keeps the order of the span, so comparing the result with a list also checks that tables come in
// order from portable to widest.
std::vector<std::string> names(std::span<const FakeKernels* const> tables) {
    std::vector<std::string> out;
    for (const FakeKernels* table : tables) out.emplace_back(table->name);
    return out;
}

// Whatever the processor, built() lists every table given, available() keeps those the predicate
// accepts, and best() is the last of them; for runs_no_avx512 that is {portable, avx2} and avx2.
TEST(KernelTables, OfferOnlyWhatTheProcessorRunsAndPreferTheWidest) {
    struct Case {
        const char* processor;
        bool (*runs)(InstructionSet);
        std::vector<std::string> available;
        const char* best;
    };
    const Case cases[] = {
        {"everything", runs_everything, {"portable", "avx2", "avx512"}, "avx512"},
        {"no AVX-512", runs_no_avx512, {"portable", "avx2"}, "avx2"},
        {"portable only", runs_portable_only, {"portable"}, "portable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processor);
        const KernelTables<FakeKernels> tables({&kPortable, &kAvx2, &kAvx512}, c.runs);
        EXPECT_EQ(names(tables.built()), (std::vector<std::string>{"portable", "avx2", "avx512"}));
        EXPECT_EQ(names(tables.available()), c.available);
        EXPECT_STREQ(tables.best().name, c.best);
        EXPECT_EQ(&tables.portable(), &kPortable);
        // Both directions: find() returns a table of exactly the asked set when the processor runs
        // it, and null when it does not.
        for (const InstructionSet set : kInstructionSets) {
            const FakeKernels* found = tables.find(set);
            if (c.runs(set)) {
                // ASSERT rather than EXPECT, since the next line dereferences found.
                ASSERT_NE(found, nullptr) << instruction_set_name(set);
                EXPECT_EQ(found->instruction_set, set);
            } else {
                EXPECT_EQ(found, nullptr) << instruction_set_name(set);
            }
        }
    }
    // A build with fewer tables (no x86 code) offers only those, whatever the processor runs.
    const KernelTables<FakeKernels> portable_build({&kPortable}, runs_everything);
    EXPECT_EQ(names(portable_build.available()), std::vector<std::string>{"portable"});
    EXPECT_EQ(portable_build.find(InstructionSet::avx2), nullptr);
    EXPECT_STREQ(portable_build.best().name, "portable");
}

TEST(KernelTables, ScopedOverridesNestAndRestore) {
    const KernelTables<FakeKernels> tables({&kPortable, &kAvx2, &kAvx512}, runs_everything);
    {
        // The override is given only a table, yet best() on tables follows it, so it acts on every
        // KernelTables<FakeKernels> at once; nested scopes stack and each restores the one around
        // it.
        const KernelTables<FakeKernels>::Scoped outer(kPortable);
        EXPECT_EQ(&tables.best(), &kPortable);
        {
            const KernelTables<FakeKernels>::Scoped inner(kAvx2);
            EXPECT_EQ(&tables.best(), &kAvx2);
        }
        EXPECT_EQ(&tables.best(), &kPortable);
        // The offer itself never changes under an override.
        EXPECT_EQ(names(tables.available()), (std::vector<std::string>{"portable", "avx2", "avx512"}));
    }
    // With both scopes gone, best() is the widest available table again.
    EXPECT_EQ(&tables.best(), &kAvx512);
}

// The registry's ceiling narrows every family at once, to its widest table within it, and a family's
// own override still wins; the widest again once the scope ends.
TEST(KernelTables, RegistryCeilingNarrowsEveryFamily) {
    const KernelTables<FakeKernels> tables({&kPortable, &kAvx2, &kAvx512}, runs_everything);
    // gapped lacks avx2, so under an avx2 ceiling its widest table within the limit is portable,
    // not avx512.
    const KernelTables<FakeKernels> gapped({&kPortable, &kAvx512}, runs_everything);
    {
        const KernelRegistry::Scoped narrow(InstructionSet::avx2);
        EXPECT_EQ(&tables.best(), &kAvx2);
        EXPECT_EQ(&gapped.best(), &kPortable);
        {
            const KernelRegistry::Scoped narrower(InstructionSet::portable);
            EXPECT_EQ(&tables.best(), &kPortable);
            // A family's own override beats the registry ceiling even when it is wider: avx512
            // under a portable ceiling.
            const KernelTables<FakeKernels>::Scoped forced(kAvx512);
            EXPECT_EQ(&tables.best(), &kAvx512);
        }
        // Ending the inner block drops both the forced table and the portable ceiling, leaving the
        // avx2 one.
        EXPECT_EQ(&tables.best(), &kAvx2);
    }
    EXPECT_EQ(&tables.best(), &kAvx512);
    EXPECT_EQ(&gapped.best(), &kAvx512);

    // The real families, all at once.
    for (const InstructionSet ceiling : kInstructionSets) {
        SCOPED_TRACE(instruction_set_name(ceiling));
        const KernelRegistry::Scoped scope(ceiling);
        // A set is within the ceiling when its rank is no higher, so rank order is what narrowing
        // follows.
        const auto within = [ceiling](InstructionSet set) {
            return instruction_set_rank(set) <= instruction_set_rank(ceiling);
        };
        EXPECT_TRUE(within(exact::eigensolver_kernels::best().instruction_set));
        EXPECT_TRUE(within(exact::full_basis_kernels::best().instruction_set));
        EXPECT_TRUE(within(variational::tdvp_kernels::best().instruction_set));
        // A portable ceiling leaves one permitted table, so best() must be the very object
        // portable() returns.
        if (ceiling == InstructionSet::portable) {
            EXPECT_EQ(&exact::eigensolver_kernels::best(), &exact::eigensolver_kernels::tables().portable());
            EXPECT_EQ(&exact::full_basis_kernels::best(), &exact::full_basis_kernels::tables().portable());
            EXPECT_EQ(&variational::tdvp_kernels::best(), &variational::tdvp_kernels::tables().portable());
        }
    }
}

// Every family offers exactly the tables it built that this processor runs, and uses the widest.
TEST(KernelTables, FollowThisProcessor) {
    EXPECT_TRUE(processor_runs(InstructionSet::portable));
    // Generic, so the same lambda turns any family's span of table pointers into its instruction
    // sets.
    const auto offered = [](auto available) {
        std::vector<InstructionSet> sets;
        for (const auto* table : available) sets.push_back(table->instruction_set);
        return sets;
    };
    // expected grows as the checks go: the eigensolver is compared before avx512 is appended, so
    // on an AVX-512 machine it must offer two sets while TDVP offers three.
    std::vector<InstructionSet> expected{InstructionSet::portable};
    if (processor_runs(InstructionSet::avx2)) expected.push_back(InstructionSet::avx2);
    EXPECT_EQ(offered(exact::eigensolver_kernels::available()), expected) << "eigensolver (portable and AVX2 built)";
    if (processor_runs(InstructionSet::avx512)) expected.push_back(InstructionSet::avx512);
    EXPECT_EQ(offered(variational::tdvp_kernels::available()), expected) << "TDVP";
    EXPECT_EQ(variational::tdvp_kernels::best().instruction_set, expected.back());
#if defined(__GLIBC__)
    // Checked only in glibc builds, against the same list as TDVP.
    EXPECT_EQ(offered(exact::full_basis_kernels::available()), expected) << "full-basis diagonal blocks";
    EXPECT_EQ(exact::full_basis_kernels::best().instruction_set, expected.back());
#endif
}

}  // namespace
}  // namespace vendrel
