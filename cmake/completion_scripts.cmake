# Writes the shell completion scripts of a built crv into a folder:
#   cmake -DCRV=<path of crv> -DOUT=<folder> [-DSHELLS=<shell>=<file>,...]
#         [-DRUNNER=<command>|<argument>...] -P completion_scripts.cmake
# Each script is what `crv completion <shell>` prints, so the installed
# scripts always match the program installed beside them. SHELLS defaults to
# bash, zsh and fish; RUNNER, its words split at "|", runs a program built
# for another system or processor (crv.exe under Wine, an arm64 crv under
# qemu); empty, crv runs itself.
foreach(var CRV OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "completion_scripts.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED SHELLS)
  set(SHELLS "bash=bash/crv,zsh=zsh/_crv,fish=fish/crv.fish")
endif()
set(runner "")
if(DEFINED RUNNER AND NOT RUNNER STREQUAL "")
  string(REPLACE "|" ";" runner "${RUNNER}")
endif()

function(write_script shell file)
  get_filename_component(folder "${OUT}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  # A runner may lose a program's output now and then (Wine has been seen to,
  # once in hundreds of runs): an empty script is written once more.
  foreach(try 1 2)
    execute_process(COMMAND ${runner} "${CRV}" completion ${shell}
                    OUTPUT_FILE "${OUT}/${file}.tmp"
                    RESULT_VARIABLE status)
    file(SIZE "${OUT}/${file}.tmp" size)
    if(status EQUAL 0 AND size GREATER 0)
      break()
    endif()
  endforeach()
  if(NOT status EQUAL 0 OR size EQUAL 0)
    file(REMOVE "${OUT}/${file}.tmp")
    message(FATAL_ERROR "${runner} ${CRV} completion ${shell} failed: ${status}, ${size} bytes")
  endif()
  file(RENAME "${OUT}/${file}.tmp" "${OUT}/${file}")
endfunction()

string(REPLACE "," ";" SHELLS "${SHELLS}")
foreach(pair IN LISTS SHELLS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 shell)
  list(GET pair 1 file)
  write_script(${shell} ${file})
endforeach()
