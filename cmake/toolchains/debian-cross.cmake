# Shared part of the cross toolchains: Debian's cross g++ 12, the target's libraries from a sysroot, qemu-user.
#
# The including file sets VENDREL_CROSS_TRIPLET (e.g. aarch64-linux-gnu) and CMAKE_SYSTEM_PROCESSOR.
# VENDREL_CROSS_SYSROOT names the directory tools/cross-sysroot filled with the target's packages
# (SLEEF, GoogleTest, CPython and NumPy); `make cross-test ARCH=...` passes both and does the rest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${VENDREL_CROSS_TRIPLET}-g++-12)

# The toolchain file is read again for every compiler check, where only these variables are passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VENDREL_CROSS_SYSROOT)
if(NOT VENDREL_CROSS_SYSROOT)
  message(FATAL_ERROR "VENDREL_CROSS_SYSROOT is not set: run tools/cross-sysroot ${CMAKE_SYSTEM_PROCESSOR} <dir> "
                      "and pass -DVENDREL_CROSS_SYSROOT=<dir>/sysroot (make cross-test does both)")
endif()

# The compiler keeps its own C library and libstdc++ (/usr/<triplet>); the sysroot only adds the
# target's other libraries and headers, searched after the compiler's own.
set(CMAKE_FIND_ROOT_PATH ${VENDREL_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${VENDREL_CROSS_TRIPLET})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VENDREL_CROSS_SYSROOT}/usr/include)

# Test programs (and GoogleTest's listing of the tests at build time) run under qemu-user, with the
# sysroot as the root of the target's files: its dynamic loader, C library and libstdc++.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${VENDREL_CROSS_QEMU};-L;${VENDREL_CROSS_SYSROOT})
