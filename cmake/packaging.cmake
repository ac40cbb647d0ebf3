# What `cmake --build <dir> --target package` makes (included by the
# top-level CMakeLists.txt after the install rules): on Linux a Debian
# package holding everything `cmake --install` puts in place under /usr; in
# the Windows build a zip with crv.exe and corvela.cmd, its install steps,
# the PowerShell completion script, the README and the licences, and
# SHA256SUMS beside it.

set(CPACK_PACKAGE_NAME crv)
set(CPACK_PACKAGE_VENDOR Corvela)
set(CPACK_PACKAGE_CONTACT "Corvela <support@corvela.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Corvela service")
# Lines of at most 80 columns, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "crv authorizes this machine for a Corvela account, declares projects of"
  "mind maps, pushes a project's map folder to the Corvela generator service,"
  "and asks the service to check, load, compile and generate code from the"
  "pushed map."
  ""
  "It comes with its manual page and with completion for bash, zsh and fish.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(CPACK_STRIP_FILES ON)
# Folders the package makes are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # Beside bin/, where someone who unpacked the zip sees them first: a
  # user's README, and the copyright file with the licence named where a
  # Debian system keeps its text.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright crv_copyright)
  string(REGEX REPLACE "On Debian systems the licence is[ \n]+in /usr/share/common-licenses/GPL-3;"
         "The licence is at\n https://www.gnu.org/licenses/gpl-3.0.html;" crv_copyright
         "${crv_copyright}")
  if(crv_copyright MATCHES "/usr/share")
    message(FATAL_ERROR "packaging/copyright names a Debian path the zip's copy does not replace")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/copyright.txt "${crv_copyright}")
  install(FILES ${CMAKE_BINARY_DIR}/copyright.txt DESTINATION .)
  # The name the messages suggest commands by ("corvela push shop").
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/corvela.cmd.in
                 ${CMAKE_BINARY_DIR}/corvela.cmd @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/corvela.cmd DESTINATION ${CMAKE_INSTALL_BINDIR})
  # crv.exe carries zlib and the MinGW-w64 runtime (winpthreads among it)
  # inside; their notices travel with it, taken from the cross tool chain's
  # own packages.
  foreach(notice libz-mingw-w64:zlib mingw-w64-common:mingw-w64)
    string(REPLACE ":" ";" notice ${notice})
    list(GET notice 0 package)
    list(GET notice 1 name)
    if(EXISTS /usr/share/doc/${package}/copyright)
      install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses RENAME ${name}.txt)
    endif()
  endforeach()
  # Install steps for whoever unpacked the zip, in Windows line ends.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/INSTALL.txt.in
                 ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/INSTALL.txt DESTINATION .)
  # The PowerShell completion script, written by the built crv.exe itself
  # (under Wine, the build's emulator), as the Linux build has its crv write
  # the bash, zsh and fish scripts: it always matches the program beside it.
  set(CRV_POWERSHELL_SCRIPT ${CMAKE_BINARY_DIR}/completion/crv.ps1)
  string(REPLACE ";" "|" crv_runner "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_custom_command(
    OUTPUT ${CRV_POWERSHELL_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -DCRV=$<TARGET_FILE:crv> -DOUT=${CMAKE_BINARY_DIR}/completion
            -DSHELLS=powershell=crv.ps1 -DRUNNER=${crv_runner}
            -P ${PROJECT_SOURCE_DIR}/cmake/completion_scripts.cmake
    DEPENDS crv ${PROJECT_SOURCE_DIR}/cmake/completion_scripts.cmake
    COMMENT "Writing the PowerShell completion script with crv.exe"
    VERBATIM)
  add_custom_target(crv_powershell_completion ALL DEPENDS ${CRV_POWERSHELL_SCRIPT})
  install(FILES ${CRV_POWERSHELL_SCRIPT} DESTINATION completion)
  set(CPACK_GENERATOR ZIP)
  # A Release crv.exe is stripped when it is linked; a second strip would
  # stamp the header with a time again, so the zip carries the built file.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME crv-${PROJECT_VERSION}-win64)
else()
  # A user's README (what crv is, the first commands, where the manual is),
  # the changelog from the release notes, compressed as Debian keeps it, and
  # the licences. The README stays under the 4 KB below which Debian leaves
  # documents uncompressed.
  find_program(CRV_GZIP gzip REQUIRED)
  set(CRV_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${CRV_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS.md -DVERSION=${PROJECT_VERSION}
            -DMAINTAINER=${CPACK_PACKAGE_CONTACT} -DOUT=${CRV_CHANGELOG} -DGZIP=${CRV_GZIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
    COMMENT "Writing the changelog from NEWS.md"
    VERBATIM)
  add_custom_target(crv_changelog ALL DEPENDS ${CRV_CHANGELOG})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${CRV_CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A stripped crv also loses the compiler's version notes (.comment, .note),
  # which nothing reads at run time; the build ID stays.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/crv\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"strip failed on crv: \${status}\")
      endif()
    endif()
  ")
  set(CPACK_GENERATOR DEB)
  # The install rules see the final prefix (/usr) rather than a staging
  # folder, so the zsh script lands where Debian's zsh reads it.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # crv_<version>_<arch>.deb
  # The build machine's architecture, unless crv is built for another.
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # libcurl (7.85 brought the protocol options used) and zlib are loaded
  # at run time, so no tool finds them in the binary: they are named here.
  # The C library comes from dpkg-shlibdeps; the C++ runtime is linked in.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), zlib1g")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Without a trust store no request can be verified.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
endif()

# Every time stamp in the package is the build's one (see
# cmake/reproducible.cmake), whenever the package is made.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackTimestamp.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{SOURCE_DATE_EPOCH} ${CRV_SOURCE_DATE_EPOCH})\n")
# What the builder's umask, file system and time zone would still change is
# set right once the package is made; SHA256SUMS goes beside it.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_finish.cmake)

include(CPack)
