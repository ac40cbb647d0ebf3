# Writes the manual page of a built crv into a folder:
#   cmake -DCRV=<path of crv> -DOUT=<folder> [-DGZIP=<path of gzip>]
#         [-DRUNNER=<command>|<argument>...] -P manual_page.cmake
# crv.1 is what the program itself prints for the page, so the installed page
# always matches the program installed beside it. With GZIP, crv.1.gz is
# written too (no name or time stamp inside, so equal pages give equal files),
# as packages ship manual pages compressed. RUNNER, its words split at "|",
# runs a crv built for another processor (under qemu).
foreach(var CRV OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manual_page.cmake: ${var} is not set")
  endif()
endforeach()

set(runner "")
if(DEFINED RUNNER AND NOT RUNNER STREQUAL "")
  string(REPLACE "|" ";" runner "${RUNNER}")
endif()

file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND ${runner} "${CRV}" __manpage
                OUTPUT_FILE "${OUT}/crv.1.tmp"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}/crv.1.tmp")
  message(FATAL_ERROR "${CRV} __manpage failed: ${status}")
endif()
file(RENAME "${OUT}/crv.1.tmp" "${OUT}/crv.1")

if(GZIP)
  execute_process(COMMAND "${GZIP}" -9nc "${OUT}/crv.1"
                  OUTPUT_FILE "${OUT}/crv.1.gz.tmp"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUT}/crv.1.gz.tmp")
    message(FATAL_ERROR "${GZIP} failed on ${OUT}/crv.1: ${status}")
  endif()
  file(RENAME "${OUT}/crv.1.gz.tmp" "${OUT}/crv.1.gz")
endif()
