# What `cmake --build <dir> --target package` makes (included by the
# top-level CMakeLists.txt after the install rules): on Linux a Debian
# package holding everything `cmake --install` puts in place under /usr; in
# the Windows build a zip with crv.exe, the README and the copyright text.

set(CPACK_PACKAGE_NAME crv)
set(CPACK_PACKAGE_VENDOR Corvela)
set(CPACK_PACKAGE_CONTACT "Corvela <support@corvela.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Corvela service")
set(CPACK_PACKAGE_DESCRIPTION
    "crv authorizes this machine for a Corvela account, declares projects of mind maps, \
pushes a project's map folder to the Corvela generator service, and asks the service to \
check, load, compile and generate code from the pushed map.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(CPACK_STRIP_FILES ON)
# Folders the package makes are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # Beside bin/, where someone who unpacked the zip sees them first.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt)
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
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME crv-${PROJECT_VERSION}-win64)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB)
  # The install rules see the final prefix (/usr) rather than a staging
  # folder, so the zsh script lands where Debian's zsh reads it.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # crv_<version>_<arch>.deb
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

include(CPack)
