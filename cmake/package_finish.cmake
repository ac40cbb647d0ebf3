# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS), while
# they are still in its working folder:
#   - a zip is written again with its members in byte order of their names,
#     every file time SOURCE_DATE_EPOCH (in UTC), and no owner or extra time
#     fields, so that two builds of one commit give the same bytes (CPack
#     adds files in the order the file system lists them, and stores times
#     in the builder's time zone);
#   - SHA256SUMS is written into the folder the packages are copied to, one
#     "<hash>  <file name>" line per package, as sha256sum -c reads it.
find_program(CRV_ZIP zip REQUIRED)
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    get_filename_component(folder "${package}" DIRECTORY)
    set(top "${CPACK_PACKAGE_FILE_NAME}")
    file(GLOB_RECURSE members RELATIVE "${folder}" "${folder}/${top}/*")
    list(SORT members)
    foreach(member IN LISTS members)
      execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${folder}/${member}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(REMOVE "${package}")
    # -X: no owner or extra time fields; -D: no entries for folders.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CRV_ZIP} -X -D -q -9 "${package}" -- ${members}
                    WORKING_DIRECTORY "${folder}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(SHA256 "${package}" hash)
  get_filename_component(name "${package}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
