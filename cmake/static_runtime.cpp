// The module's own __libc_single_threaded, for the libstdc++ linked into it (cmake/static_runtime.cmake).
//
// libstdc++ 12 reads glibc's __libc_single_threaded (glibc 2.32 and later) to skip the atomic operations
// of reference counts and of the guards of function-local statics while a process has one thread, and
// that one reference would make the module need glibc 2.32. This definition, hidden in the module, takes
// its place for the copy of libstdc++ linked in and says "maybe several threads" at all times, the
// answer glibc documents as always safe: those operations stay atomic, as they are in a process with
// threads. glibc's own variable is neither read nor written, and nothing outside the module sees this one.
extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}
