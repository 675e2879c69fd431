// Tables of kernels, one per instruction set: the widest this processor runs, chosen once, and a scoped override.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace vendrel {

/// The instruction sets that kernels are built for, narrowest first. `avx512` is AVX-512 F with VL:
/// the wide builds also run four-lane code on the 32 registers that only VL encodes, and every
/// AVX-512 processor but the Xeon Phi has both.
enum class InstructionSet : unsigned char { portable, avx2, avx512 };

/// Every instruction set, narrowest first.
inline constexpr std::array<InstructionSet, 3> kInstructionSets = {InstructionSet::portable, InstructionSet::avx2,
                                                                   InstructionSet::avx512};

/// "portable", "avx2" or "avx512".
[[nodiscard]] constexpr const char* instruction_set_name(InstructionSet set) noexcept {
    switch (set) {
        case InstructionSet::portable:
            return "portable";
        case InstructionSet::avx2:
            return "avx2";
        case InstructionSet::avx512:
            return "avx512";
    }
    return "unknown";
}

/// 1 where the x86 tables (AVX2, AVX-512) are built beside the portable one, 0 elsewhere: the one
/// condition every family of kernels and the processor check below use.
#if defined(__x86_64__) || defined(__i386__)
#define VENDREL_X86_KERNELS 1
#else
#define VENDREL_X86_KERNELS 0
#endif

/// A table's code, bodies and helpers alike, is compiled between these, so that the compiler
/// optimises all of it for the instruction set from the first pass: `VENDREL_TARGET_AVX2_BEGIN` ...
/// `VENDREL_TARGET_END`. Each asks exactly what processor_runs checks, so that a table is offered only
/// where all of its code runs. None names "fma", and -ffp-contract=off keeps the compiler from fusing
/// where AVX-512 could: every lane rounds as the portable code does. Headers are included before a
/// region, never inside one, so that no library code is compiled for a wider set.
#define VENDREL_TARGET_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VENDREL_TARGET_AVX512_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512vl\")")
#define VENDREL_TARGET_END _Pragma("GCC pop_options")

/// Whether this processor runs code built for `set`, asked of the processor itself (no environment
/// variable is read). The answer covers the operating system too: it must save the wide registers.
[[nodiscard]] inline bool processor_runs(InstructionSet set) noexcept {
#if VENDREL_X86_KERNELS
    __builtin_cpu_init();
    switch (set) {
        case InstructionSet::portable:
            return true;
        case InstructionSet::avx2:
            return __builtin_cpu_supports("avx2");
        case InstructionSet::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return set == InstructionSet::portable;
#endif
}

/// Where an instruction set stands in kInstructionSets.
[[nodiscard]] constexpr std::size_t instruction_set_rank(InstructionSet set) noexcept {
    return static_cast<std::size_t>(set);
}
static_assert([] {
    for (std::size_t index = 0; index < kInstructionSets.size(); ++index) {
        if (instruction_set_rank(kInstructionSets[index]) != index) return false;
    }
    return true;
}());

/// The one choice every family of kernels follows: each uses the widest of its tables that this
/// processor runs and that is no wider than the registry's ceiling. The ceiling is the widest set
/// unless a Scoped ceiling is alive, so that a test or a benchmark narrows every family at once.
class KernelRegistry {
public:
    [[nodiscard]] static InstructionSet ceiling() noexcept { return ceiling_.load(std::memory_order_relaxed); }

    /// While alive, every family uses its widest table no wider than `set`. Meant for
    /// single-threaded use; scopes nest.
    class Scoped {
    public:
        explicit Scoped(InstructionSet set) noexcept : previous_(ceiling_.exchange(set, std::memory_order_relaxed)) {}
        ~Scoped() { ceiling_.store(previous_, std::memory_order_relaxed); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        InstructionSet previous_;
    };

private:
    static inline std::atomic<InstructionSet> ceiling_{kInstructionSets.back()};
};

/// The tables of one family of kernels, one per instruction set they are built for. `Kernels` is a
/// struct of function pointers (and whatever sizes its loops need) with two more members:
/// `InstructionSet instruction_set`, what its code needs, and `const char* name`.
template <class Kernels>
class KernelTables {
public:
    /// `built` holds every table compiled into the program, narrowest instruction set first, starting
    /// with the portable one. Only the tables that `runs` accepts are offered; `runs` is the
    /// processor's own answer except in tests of this selection.
    // Out of line, so that a family's tables() (a function-local static of this type) stays small
    // enough to inline into every kernel call: a guard test and two loads, no call.
    [[gnu::noinline]] explicit KernelTables(std::initializer_list<const Kernels*> built,
                                            bool (*runs)(InstructionSet) = processor_runs) noexcept {
        for (const Kernels* table : built) {
            if (built_count_ == built_.size()) break;
            built_[built_count_++] = table;
            if (runs(table->instruction_set)) runnable_[count_++] = table;
        }
        for (const InstructionSet ceiling : kInstructionSets) {
            const Kernels* widest = runnable_[0];
            for (std::size_t index = 0; index < count_; ++index) {
                if (instruction_set_rank(runnable_[index]->instruction_set) <= instruction_set_rank(ceiling))
                    widest = runnable_[index];
            }
            widest_at_most_[instruction_set_rank(ceiling)] = widest;
        }
    }
    KernelTables(const KernelTables&) = delete;
    KernelTables& operator=(const KernelTables&) = delete;

    /// The table in use: the widest one offered within the registry's ceiling, unless a Scoped
    /// override of this family is alive.
    [[nodiscard]] const Kernels& best() const noexcept {
        if (const Kernels* forced = forced_.load(std::memory_order_relaxed)) return *forced;
        return *widest_at_most_[instruction_set_rank(KernelRegistry::ceiling())];
    }

    /// The portable table, always offered.
    [[nodiscard]] const Kernels& portable() const noexcept { return *runnable_[0]; }

    /// Every table offered here, the portable one first and the preferred one last.
    [[nodiscard]] std::span<const Kernels* const> available() const noexcept { return {runnable_.data(), count_}; }

    /// Every table compiled in, whether this processor runs it or not, the portable one first.
    [[nodiscard]] std::span<const Kernels* const> built() const noexcept { return {built_.data(), built_count_}; }

    /// The table built for `set`, or null when there is none or this processor does not run it.
    [[nodiscard]] const Kernels* find(InstructionSet set) const noexcept {
        for (std::size_t index = 0; index < count_; ++index) {
            if (runnable_[index]->instruction_set == set) return runnable_[index];
        }
        return nullptr;
    }

    /// While alive, best() returns the given table, one of available(), so that tests and benchmarks
    /// can run every table through the public functions. Meant for single-threaded use; scopes nest.
    class Scoped {
    public:
        explicit Scoped(const Kernels& kernels) noexcept
            : previous_(forced_.exchange(&kernels, std::memory_order_relaxed)) {}
        ~Scoped() { forced_.store(previous_, std::memory_order_relaxed); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        const Kernels* previous_;
    };

private:
    // One override per family of kernels, so that a Scoped needs only the table it installs.
    static inline std::atomic<const Kernels*> forced_{nullptr};

    std::array<const Kernels*, kInstructionSets.size()> built_{};
    std::size_t built_count_ = 0;
    std::array<const Kernels*, kInstructionSets.size()> runnable_{};
    std::size_t count_ = 0;
    // For each ceiling, the widest table offered within it.
    std::array<const Kernels*, kInstructionSets.size()> widest_at_most_{};
};

}  // namespace vendrel
