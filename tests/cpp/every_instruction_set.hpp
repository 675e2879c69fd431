// A test fixture that runs each of its tests once per instruction set, under one family's scoped override.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/kernel_tables.hpp"

namespace vendrel {

/// Failure messages name the instruction set.
inline void PrintTo(InstructionSet set, std::ostream* os) { *os << instruction_set_name(set); }

}  // namespace vendrel

namespace vendrel::test_support {

/// Parameterised by instruction set: each test runs with the family's table for that set in force
/// (`Tables` is the family's tables()), and is skipped where this processor does not run it.
/// Instantiate with each_built_table(tables()) and instruction_set_test_name.
template <class Kernels, const KernelTables<Kernels>& (*Tables)()>
class EveryInstructionSet : public ::testing::TestWithParam<InstructionSet> {
protected:
    void SetUp() override {
        const Kernels* table = Tables().find(GetParam());
        if (table == nullptr) {
            GTEST_SKIP() << "this processor does not run the " << instruction_set_name(GetParam()) << " table";
        }
        scope_.emplace(*table);
        ASSERT_EQ(&Tables().best(), table) << "the override is not in force";
    }

    void TearDown() override { scope_.reset(); }

    /// The table in force.
    static const Kernels& table_in_force() { return Tables().best(); }

private:
    std::optional<typename KernelTables<Kernels>::Scoped> scope_;
};

/// The instruction sets of every table a family built, whether this processor runs them or not, as
/// the parameters of an instantiation.
template <class Kernels>
auto each_built_table(const KernelTables<Kernels>& tables) {
    std::vector<InstructionSet> sets;
    for (const Kernels* table : tables.built()) sets.push_back(table->instruction_set);
    return ::testing::ValuesIn(sets);
}

/// Names each instantiated test after its instruction set ("portable", "avx2", "avx512").
inline std::string instruction_set_test_name(const ::testing::TestParamInfo<InstructionSet>& info) {
    return instruction_set_name(info.param);
}

}  // namespace vendrel::test_support
