# Writes the shell completion scripts of a built crv into a folder:
#   cmake -DCRV=<path of crv> -DOUT=<folder> -P completion_scripts.cmake
# Each script is what `crv completion <shell>` prints, so the installed
# scripts always match the program installed beside them.
foreach(var CRV OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "completion_scripts.cmake: ${var} is not set")
  endif()
endforeach()

function(write_script shell file)
  get_filename_component(folder "${OUT}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${CRV}" completion ${shell}
                  OUTPUT_FILE "${OUT}/${file}.tmp"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUT}/${file}.tmp")
    message(FATAL_ERROR "${CRV} completion ${shell} failed: ${status}")
  endif()
  file(RENAME "${OUT}/${file}.tmp" "${OUT}/${file}")
endfunction()

write_script(bash bash/crv)
write_script(zsh zsh/_crv)
write_script(fish fish/crv.fish)
