// Propagating a failed Result with a mapping of its error, Abseil's ASSIGN_OR_RETURN with the mapping spelled out.
#pragma once

#include <utility>

#include "common/result.hpp"

// Two levels, so that __COUNTER__ expands before it is pasted into the hidden variable's name.
#define VENDREL_JOIN(a, b) VENDREL_JOIN_EXPANDED(a, b)
#define VENDREL_JOIN_EXPANDED(a, b) a##b

/// `declaration = <the value of expression>;` when `expression`, a Result evaluated once, holds a
/// value; otherwise returns `mapping(error)` from the enclosing function, the error moved out. The
/// mapping is any callable: `fail` passes the error up unchanged (the domain libraries' use: the
/// enclosing Result's error type is constructible from it); in the binding `raise` (the error's family
/// names its step), `raise_as(Step::...)` (a family met in several steps), `raise_and_fail`,
/// `pass_on`. An expression
/// or a declaration with a top-level comma goes in parentheses. A reference declaration binds to the
/// value inside a hidden Result that lives to the end of the scope.
#define VENDREL_ASSIGN_OR_RETURN(declaration, expression, mapping) \
    VENDREL_ASSIGN_OR_RETURN_WITH(VENDREL_JOIN(vendrel_assign_result_, __COUNTER__), declaration, expression, mapping)
#define VENDREL_ASSIGN_OR_RETURN_WITH(result, declaration, expression, mapping) \
    auto result = (expression);                                                 \
    if (!result) return (mapping)(std::move(result).error());                   \
    declaration = std::move(*result)

/// Returns `mapping(error)` from the enclosing function when `expression`, a Result, holds an error.
#define VENDREL_RETURN_IF_ERROR(expression, mapping)                                 \
    do {                                                                             \
        if (auto vendrel_checked_result_ = (expression); !vendrel_checked_result_) { \
            return (mapping)(std::move(vendrel_checked_result_).error());            \
        }                                                                            \
    } while (false)
