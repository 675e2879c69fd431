# Fails when production code reaches an oracle: a source outside the reference folders that includes a
# header from one, or an extension module that links a reference library.
# Usage: cmake -DSOURCE_DIR=<src> "-DEXTENSION_LIBRARIES=<libraries separated by |>"
#            -P oracles_stay_out_of_production.cmake
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.inc)
list(LENGTH sources source_count)
if(source_count LESS 20)
  message(FATAL_ERROR "only ${source_count} sources under ${SOURCE_DIR}: is SOURCE_DIR the source tree?")
endif()

set(offending "")
foreach(source IN LISTS sources)
  if(source MATCHES "/reference/")
    continue()
  endif()
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/reference/")
  foreach(line IN LISTS includes)
    list(APPEND offending "${source}: ${line}")
  endforeach()
endforeach()

string(REPLACE "|" ";" libraries "${EXTENSION_LIBRARIES}")
foreach(library IN LISTS libraries)
  if(library MATCHES "_reference$")
    list(APPEND offending "the extension module links ${library}")
  endif()
endforeach()

if(offending)
  list(JOIN offending "\n  " listed)
  message(FATAL_ERROR "oracles are for the tests and benchmarks only:\n  ${listed}")
endif()
