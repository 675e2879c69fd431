// Messages of KrylovError.
#include "krylov/krylov_error.hpp"

#include "common/result.hpp"
#include "core/render.hpp"

namespace vendrel::krylov {

// Counts and indices are written by std::to_string, and reals by compact_float.
std::string to_string(const KrylovError& error) {
    using namespace krylov_error;
    // Each lambda returns std::string, so the SizeOverflow literal is wrapped so that std::visit
    // sees one return type.
    return std::visit(Overloaded{
                          [](const InvalidOption& e) { return "invalid eigensolver option " + std::string(e.name); },
                          [](const TooManyEigenpairs& e) {
                              // For example, wanted 3 with dimension 2 reads "3 eigenpairs asked
                              // of an operator of dimension 2".
                              return std::to_string(e.wanted) + " eigenpairs asked of an operator of dimension " +
                                     std::to_string(e.dimension);
                          },
                          [](const StartVectorShape& e) {
                              // The actual length comes first in the text, although `expected`
                              // comes first in the struct.
                              return "start vector of length " + std::to_string(e.actual) +
                                     " for an operator of dimension " + std::to_string(e.expected);
                          },
                          [](const NonFiniteStartVector& e) {
                              return "non-finite start vector entry at index " + std::to_string(e.index) + ": " +
                                     core::compact_float(e.value);
                          },
                          [](const NonFiniteProduct& e) {
                              return "operator returned a non-finite value at application " + std::to_string(e.matvec);
                          },
                          [](const NotConverged& e) {
                              // All five fields appear, so the reader sees both how many pairs
                              // settled and how far the worst open residual stayed above its
                              // absolute bound.
                              return "eigensolver did not converge in " + std::to_string(e.matvecs) +
                                     " operator applications: " + std::to_string(e.converged) + " of " +
                                     std::to_string(e.wanted) + " eigenpairs converged, worst residual " +
                                     core::compact_float(e.worst_residual) + " above the limit " +
                                     core::compact_float(e.residual_limit);
                          },
                          [](const SizeOverflow&) { return std::string("eigensolver sizes overflowed"); },
                      },
                      error);
}

}  // namespace vendrel::krylov
