// The body runner behind every exported function: buffer reads, deferred Ctrl-C and starting over.
#include "python/exported_function.hpp"

#include "python/interrupt_state.hpp"

namespace vendrel::python {

PyObject* run_body(BoundArguments& arguments, FunctionBody body) {
    for (;;) {
        try {
            const CallerBufferReads reads(arguments.has_arrays());
            return body(arguments);
        } catch (const Interrupted&) {
            if (!take_deferred_interrupt()) throw;  // a handler already raised; its exception is pending
        }
        // The buffers are no longer read: Ctrl-C's handler may run now.
        if (run_deferred_interrupt()) return nullptr;
        if (!arguments.reread()) return nullptr;
    }
}

}  // namespace vendrel::python
