# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS), while
# they are still in its working folder:
#   - the members of a .deb get the mode dpkg-deb gives them, 100644, in
#     place of the one the builder's umask left on CPack's files, and a
#     .deb whose Depends lacks the C library fails the package target;
#   - a zip is written again with its members in byte order of their names,
#     every file time SOURCE_DATE_EPOCH (in UTC), and no owner or extra time
#     fields, so that two builds of one commit give the same bytes (CPack
#     adds files in the order the file system lists them, and stores times
#     in the builder's time zone);
#   - SHA256SUMS is written into the folder the packages are copied to, one
#     "<hash>  <file name>" line per package, as sha256sum -c reads it.

# Writes 100644 into the mode field of each member header of the ar archive
# DEB: 60-byte headers after the 8-byte magic, the mode at 40, the size at
# 48, each member padded to an even length.
function(set_deb_member_modes deb)
  file(SIZE "${deb}" size)
  set(at 8)
  while(at LESS size)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at ${at}")
    endif()
    math(EXPR mode_at "${at} + 40")
    execute_process(
      COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
              sh "${deb}" ${mode_at}
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endfunction()

set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set_deb_member_modes("${package}")
    # The C library is named by dpkg-shlibdeps alone; without it the package
    # would install where crv cannot run.
    execute_process(COMMAND dpkg-deb -f "${package}" Depends OUTPUT_VARIABLE depends
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT depends MATCHES "(^|, )libc6 ")
      file(REMOVE "${package}")
      message(FATAL_ERROR "${package}: Depends names no C library (${depends}): dpkg-shlibdeps "
                          "(package dpkg-dev) is missing; scripts/setup installs it")
    endif()
  endif()
  if(package MATCHES "\\.zip$")
    find_program(CRV_ZIP zip REQUIRED)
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
