# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, in their
# posix thread variant so that std::thread and std::mutex work.
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CRV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CRV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CRV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CRV_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target's own tree only; programs
# (python, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CRV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
