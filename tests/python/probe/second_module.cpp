// A test-only second extension module made on the binding library the way every module of the project is.
#include "python/exported_function.hpp"
#include "python/module_frame.hpp"

namespace vendrel::python {
namespace {

inline constexpr Parameter kRefuseParameters[] = {{"message", Kind::Text, required()}};
inline constexpr Signature kRefuse{"refuse()", kRefuseParameters};
constexpr char kRefuseSummary[] = "Raise InputError with the message.";

PyObject* refuse(BoundArguments& arguments) {
    auto values = arguments.read<kRefuse, "message">();
    // An empty result means reading "message" failed, so the null return passes that failure
    // straight back to the interpreter without calling raise.
    if (!values) return nullptr;
    const auto& [message] = *values;
    return raise(Step::ArgumentShapes, message);
}

// Ties refuse to its signature and summary as one CPython method entry, which kSecondFunctions
// then lists as the module's only function.
PyMethodDef refuse_definition = exported_function<kRefuse, refuse, kRefuseSummary>();
PyMethodDef* const kSecondFunctions[] = {&refuse_definition};

constexpr ModuleSpec kModule{
    .name = "_vendrel_second_module",
    .docstring = "A second module on the vendrel binding, for the tests.",
    .version = VENDREL_VERSION,
    .lists_exception_classes = false,
    .functions = kSecondFunctions,
};

}  // namespace
}  // namespace vendrel::python

// CPython finds this entry point by the name PyInit_ followed by the module name, so it must track
// kModule.name; PyModuleDef_Init returns the definition for multi-phase initialisation.
PyMODINIT_FUNC PyInit__vendrel_second_module(void) {
    return PyModuleDef_Init(&vendrel::python::module_definition<vendrel::python::kModule>);
}
