# Cross toolchain for IBM Z (z/Architecture), big-endian: Debian's g++-12-s390x-linux-gnu, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VENDREL_CROSS_TRIPLET s390x-linux-gnu)
set(VENDREL_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
