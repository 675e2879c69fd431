# Cross toolchain for 64-bit ARM (ARMv8-A), little-endian: Debian's g++-12-aarch64-linux-gnu, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VENDREL_CROSS_TRIPLET aarch64-linux-gnu)
set(VENDREL_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
