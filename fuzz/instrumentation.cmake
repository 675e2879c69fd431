# Compile options of a fuzzing build (VENDREL_BUILD_FUZZERS): included before the libraries are added,
# so that every object, the libraries' included, carries the coverage counters libFuzzer steers by and
# the AddressSanitizer and UBSan checks; only the fuzzer executables link libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the libFuzzer targets need clang (apt-get install clang-14 libclang-rt-14-dev)")
endif()

# Optimised a little, with assertions kept whatever the build type (-UNDEBUG comes after the build
# type's flags), since the fuzzers exist to trip them.
add_compile_options(-O1 -UNDEBUG -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
                    -fno-sanitize-recover=undefined)
