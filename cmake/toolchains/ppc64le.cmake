# Cross toolchain for 64-bit POWER (POWER8 and later), little-endian: Debian's g++-12-powerpc64le-linux-gnu, run under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(VENDREL_CROSS_TRIPLET powerpc64le-linux-gnu)
set(VENDREL_CROSS_QEMU ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
