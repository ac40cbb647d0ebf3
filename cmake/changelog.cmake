# Writes the Debian changelog of crv from the release notes:
#   cmake -DNEWS=<NEWS.md> -DVERSION=<version> -DMAINTAINER=<name <address>>
#         -DOUT=<changelog.gz> -DGZIP=<path of gzip> -P changelog.cmake
# Each `## <version> (<date>)` heading of the notes becomes an entry, each
# `- ` line one `  * ` item with its continuation lines. The newest entry
# must be VERSION, so the package never claims notes of another release.
# The output holds nothing but what the notes say: equal notes give equal
# bytes (gzip is told to store no name or time).
foreach(var NEWS VERSION MAINTAINER OUT GZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "changelog.cmake: ${var} is not set")
  endif()
endforeach()

# One list item per line; a semicolon, which would split an item, is kept
# aside until the text is written.
file(READ "${NEWS}" content)
string(REPLACE ";" "@SEMICOLON@" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
set(text "")
set(entry_version "")
set(first_version "")

# Ends the entry being written, with its trailer line.
macro(close_entry)
  if(entry_version)
    execute_process(COMMAND date -u -R -d "${entry_date} 00:00:00"
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NEWS}: ${entry_date} is not a date")
    endif()
    string(APPEND text "\n -- ${MAINTAINER}  ${stamp}\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
    close_entry()
    set(entry_version "${CMAKE_MATCH_1}")
    set(entry_date "${CMAKE_MATCH_2}")
    if(NOT first_version)
      set(first_version "${entry_version}")
    else()
      string(APPEND text "\n")
    endif()
    string(APPEND text "crv (${entry_version}) unstable; urgency=medium\n\n")
  elseif(NOT entry_version)
    # The notes' own introduction.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "${NEWS}: a line that is neither a heading nor a change: ${line}")
  endif()
endforeach()
close_entry()

if(NOT first_version STREQUAL VERSION)
  message(FATAL_ERROR "${NEWS}: the newest release is '${first_version}', the project's version "
                      "is ${VERSION}; add its notes")
endif()

string(REPLACE "@SEMICOLON@" ";" text "${text}")
get_filename_component(folder "${OUT}" DIRECTORY)
file(WRITE "${folder}/changelog" "${text}")
execute_process(COMMAND "${GZIP}" -9nc "${folder}/changelog"
                OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "${GZIP} failed on ${folder}/changelog: ${status}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
