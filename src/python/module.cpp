// The vendrel_quantum module: its name, docstring, version and the table of its functions.
#include "python/functions/functions.hpp"
#include "python/module_frame.hpp"

namespace vendrel::python {
namespace {

constexpr ModuleSpec kModule{
    .name = "vendrel_quantum",
    .docstring = "Initialize the `vendrel_quantum` Python module.",
    .version = VENDREL_VERSION,  // from the project() call of CMakeLists.txt
    .lists_exception_classes = true,
    .functions = kFunctions,
};

}  // namespace
}  // namespace vendrel::python

PyMODINIT_FUNC PyInit_vendrel_quantum(void) {
    return PyModuleDef_Init(&vendrel::python::module_definition<vendrel::python::kModule>);
}
