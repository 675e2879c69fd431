// row_major_site_ids(lx, ly): the canonical site numbering of a rectangular lattice.
#include "core/geometry.hpp"
#include "python/domain_errors.hpp"
#include "python/exported_function.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/to_python.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Return canonical row-major site identifiers as a `(Ly, Lx)` owned array.";

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kRowMajorSiteIds, "lx", "ly">();
    if (!values) return nullptr;
    const auto [lx, ly] = *values;

    // lx and ly arrive as unsigned sizes from the signature. Sizes that create refuses stop the
    // call before any array is allocated.
    VENDREL_ASSIGN_OR_RETURN(const core::RectangularGeometry geometry,
                             core::RectangularGeometry::create(lx, ly, core::Boundary::Open, core::Boundary::Open),
                             raise);
    // The array has ly rows and lx columns, matching the (Ly, Lx) shape in kSummary.
    // write_row_major_ids fills its span in place; for lx = 3 and ly = 2 it writes six ids into a
    // 2 by 3 array.
    return filled_matrix<std::uint32_t>(ly, lx,
                                        [&](std::span<std::uint32_t> ids) { geometry.write_row_major_ids(ids); });
}

}  // namespace

PyMethodDef row_major_site_ids_definition = exported_function<signatures::kRowMajorSiteIds, body, kSummary>();

}  // namespace vendrel::python
