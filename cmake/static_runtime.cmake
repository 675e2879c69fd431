# The module of a wheel carries its own libstdc++, so that its manylinux tag follows from the C library
# alone (tools/build-wheel and tools/build-wheel-cross turn this on; tools/wheel-symbol-versions, run by
# tests/python/test_packaging.py and tools/build-wheel-cross, holds the symbol versions to the tag).
#
# The system's libstdc++ is that of the build machine's g++ (GLIBCXX_3.4.30 for g++ 12), newer than the
# one of the oldest systems a manylinux_2_28 wheel serves (RHEL 8: GLIBCXX_3.4.25). Linked in, it is
# private to the module: every symbol of the module but its init function is hidden, and --exclude-libs
# keeps the archive's own symbols from being exported, so the interpreter's or another extension's
# libstdc++ never meets this copy.
#
# What the archive brings must not need a newer glibc than the tag, and it was built against the build
# machine's (2.36 on Debian 12). Of its references, as `objdump -T` lists them:
# - arc4random (GLIBC_2.36), from std::random_device, which a std::string constructor's object file
#   drags in without a caller: --gc-sections drops the unused sections and with them the reference;
# - _dl_find_object (GLIBC_2.35), pthread_once and __pthread_key_create (GLIBC_2.34) of the unwinder in
#   libgcc_eh.a: libgcc stays the shared libgcc_s.so.1, which every manylinux system has (GCC_3.0 to
#   GCC_4.2.0 of its versions are used);
# - __libc_single_threaded (GLIBC_2.32), read by the reference counts and the guards of function-local
#   statics: static_runtime.cpp defines the module's own, hidden, always "maybe several threads".
target_sources(vendrel_quantum PRIVATE ${CMAKE_CURRENT_LIST_DIR}/static_runtime.cpp)
target_link_options(vendrel_quantum PRIVATE -static-libstdc++ LINKER:--gc-sections LINKER:--exclude-libs,ALL)
