# Settings of the Windows build (included by the top-level CMakeLists.txt).

# crv.exe runs alone on a machine with nothing installed: the C++ runtime,
# libgcc, the thread library and zlib are all linked in.
set(ZLIB_USE_STATIC_LIBS ON)
add_link_options(-static -static-libgcc -static-libstdc++)
# A release crv.exe carries no symbol tables: half its size.
add_link_options($<$<CONFIG:Release>:-s>)
# Loaded at a random address anywhere in the 64-bit space, data never run as
# code (the linker's defaults, stated so they stay), and no link time in the
# header, so that the same sources give the same crv.exe.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va -Wl,--no-insert-timestamp)
# What the tool chain offers of the Linux build's hardening: the stack
# protector and checked copies of memcpy, sprintf and the like (both from
# libssp, linked in like the rest), the latter in optimised builds. Windows
# probes large stack frames itself, and its control-flow guard is not
# something this compiler emits.
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
# Wide-character Windows calls throughout; Windows 7 is the oldest target.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

set(CRV_SYSTEM_LIBRARIES winhttp ole32 oleaut32 uuid shell32)

# The version resource (what Properties shows) and the application manifest,
# compiled by windres and linked into crv.exe. windres is run here rather
# than as CMake's resource language, which would hand it the compiler's
# warning options.
set(CRV_DESCRIPTION "Command-line client of the Corvela service")
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/crv.rc.in ${CMAKE_BINARY_DIR}/crv.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/crv.exe.manifest.in
               ${CMAKE_BINARY_DIR}/crv.exe.manifest @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/crv_resources.o
  COMMAND ${CMAKE_RC_COMPILER} -O coff crv.rc crv_resources.o
  DEPENDS ${CMAKE_BINARY_DIR}/crv.rc ${CMAKE_BINARY_DIR}/crv.exe.manifest
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Compiling the version resource and manifest"
  VERBATIM)
set(CRV_PROGRAM_RESOURCES ${CMAKE_BINARY_DIR}/crv_resources.o)

# Programs built here run under Wine, in a prefix of this build folder only
# (see scripts/wine-run); ctest and test discovery go through it.
if(CMAKE_CROSSCOMPILING)
  # A build that only makes the zip may share one prefix with another build.
  set(CRV_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix of this build's runs")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run ${CRV_WINE_PREFIX})
endif()
