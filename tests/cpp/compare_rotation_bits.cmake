# Runs the rotation bits probe as it is and with glibc made to pick its SSE2 math builds (as on a
# processor without AVX or FMA), and fails when any angle or eigensystem digest differs between them.
# Usage: cmake -DPROBE=<path> [-DEMULATOR=<command|arguments>] [-DTARGET_PROCESSOR=<name>]
#        -P compare_rotation_bits.cmake
# (EMULATOR, its words separated by "|", runs a cross-built probe; TARGET_PROCESSOR is the build's).
set(tunables "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F,-AVX")

string(REPLACE "|" ";" emulator "${EMULATOR}")
if(TARGET_PROCESSOR AND NOT TARGET_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  # A cross build for another processor: glibc has no builds there that these x86 hwcaps would hide.
  message("rotation bits: skipped, the tunables hide x86 features of glibc's math builds and a ${TARGET_PROCESSOR} "
          "build has none of them (test_golden_bits.py checks the eigensolver's bits there)")
  return()
endif()

function(run_probe output_variable)
  execute_process(COMMAND ${ARGN} ${emulator} ${PROBE} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the probe failed (${status}) under [${ARGN}]:\n${output}${errors}")
  endif()
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

run_probe(plain)
run_probe(restricted ${CMAKE_COMMAND} -E env "GLIBC_TUNABLES=${tunables}")

string(REGEX REPLACE "\n$" "" plain "${plain}")
string(REGEX REPLACE "\n$" "" restricted "${restricted}")
string(REPLACE "\n" ";" plain_lines "${plain}")
string(REPLACE "\n" ";" restricted_lines "${restricted}")
list(LENGTH plain_lines count)
list(LENGTH restricted_lines restricted_count)
if(count LESS 20 OR NOT count EQUAL restricted_count)
  message(FATAL_ERROR "the two runs printed different or too few lines:\n${plain}\n--- with ${tunables}:\n${restricted}")
endif()

set(differing "")
set(libm_moved FALSE)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET plain_lines ${index} left)
  list(GET restricted_lines ${index} right)
  if(left MATCHES "failed")
    message(FATAL_ERROR "the probe's solver failed: ${left}")
  endif()
  if(left MATCHES "^libm ")
    if(NOT left STREQUAL right)
      set(libm_moved TRUE)
    endif()
  elseif(NOT left STREQUAL right)
    string(APPEND differing "  ${left}  vs  ${right}\n")
  endif()
endforeach()

if(differing)
  message(FATAL_ERROR "bits differ with ${tunables}:\n${differing}")
endif()
list(GET plain_lines 0 fma_line)
if(NOT libm_moved)
  # Nothing was shown: the C library computed the same bits both ways (no FMA here, or it no longer
  # picks builds by processor features), so equal digests prove nothing.
  message("rotation bits: skipped, the C library's own atan2, cos and sin kept their bits with ${tunables} "
          "(${fma_line})")
  return()
endif()
message("rotation bits: ${count} digests equal, while the C library's own functions moved with ${tunables}")
