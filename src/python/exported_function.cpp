// The body runner behind every exported function: buffer reads, deferred Ctrl-C and starting over.
#include "python/exported_function.hpp"

#include "python/interrupt_state.hpp"

namespace vendrel::python {

PyObject* run_body(BoundArguments& arguments, FunctionBody body) {
    try {
        const CallerBufferReads reads(arguments.has_arrays(), CtrlCDuringReads::StopCall);
        return body(arguments);
    } catch (const Interrupted&) {
        if (!take_deferred_interrupt()) throw;  // a handler already raised; its exception is pending
    }
    // The buffers are no longer read: Ctrl-C's handler may run now.
    if (run_deferred_interrupt()) return nullptr;
    // Started over once, the body copies the arrays before computing (BoundArguments::must_copy_arrays)
    // and a Ctrl-C during the copies waits for them: starting over at every Ctrl-C, a call longer than
    // the time between two of them would never end. After the copies every handler runs as it comes.
    if (!arguments.reread()) return nullptr;
    const CallerBufferReads reads(arguments.has_arrays(), CtrlCDuringReads::AfterReads);
    return body(arguments);
}

}  // namespace vendrel::python
