// row_major_site_ids(lx, ly): the canonical site numbering of a rectangular lattice.
#include "common/work_poll.hpp"
#include "core/geometry.hpp"
#include "python/exported_function.hpp"
#include "python/functions/domain_errors.hpp"
#include "python/functions/functions.hpp"
#include "python/functions/signatures.hpp"
#include "python/owned_ref.hpp"

namespace vendrel::python {
namespace {

constexpr char kSummary[] = "Return canonical row-major site identifiers as a `(Ly, Lx)` owned array.";

PyObject* body(BoundArguments& arguments) {
    auto values = arguments.read<signatures::kRowMajorSiteIds, "lx", "ly">();
    if (!values) return nullptr;
    const auto [lx, ly] = *values;

    auto geometry = core::RectangularGeometry::create(lx, ly, core::Boundary::Open, core::Boundary::Open);
    if (!geometry) return raise(Step::Lattice, geometry.error());
    auto result = allocate_matrix<std::uint32_t>(ly, lx);
    if (!result) return nullptr;
    // Row y holds the sites y * lx to y * lx + lx - 1; none of these lookups can fail.
    OwnedRef array(result->array);  // released only when filled: a stopped fill frees it
    std::uint32_t* out = result->data;
    WorkPoll poll;
    for (std::uint64_t y = 0; y < ly; ++y) {
        for (std::uint64_t x = 0; x < lx; ++x) {
            poll(1);
            *out++ = geometry->site_id(x, y)->get();
        }
    }
    return array.release();
}

}  // namespace

PyMethodDef row_major_site_ids_definition = exported_function<signatures::kRowMajorSiteIds, body, kSummary>();

}  // namespace vendrel::python
