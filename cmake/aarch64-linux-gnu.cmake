# Cross build for 64-bit ARM Linux with Debian's aarch64 cross compiler; the
# libraries' arm64 headers come from dpkg's multiarch packages beside this
# machine's own (scripts/setup --arm64).
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CRV_ARM64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${CRV_ARM64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CRV_ARM64_TRIPLE}-g++)
# Headers and libraries under /usr/include/<triple> and /usr/lib/<triple>,
# never this machine's own in the x86-64 folders; the architecture-free
# headers and CMake's package files (the JSON library's) are shared.
set(CMAKE_LIBRARY_ARCHITECTURE ${CRV_ARM64_TRIPLE})

# The programs built here run under qemu's user-mode emulator, named
# outright since binfmt_misc may not be there to start it, with the loader
# of the cross compiler's C library (-L). The C library itself must be that
# same one: the loader's search would find the arm64 package's (a newer
# build, there for libcurl's sake) first, and a loader and C library of two
# builds hang the first thread a program starts.
set(CRV_ARM64_SYSROOT /usr/${CRV_ARM64_TRIPLE})
find_program(CRV_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CRV_QEMU_AARCH64} -L ${CRV_ARM64_SYSROOT}
    -E LD_LIBRARY_PATH=${CRV_ARM64_SYSROOT}/lib)
# Kept in the cache for the scripts that run the build's crv (test-package).
set(CRV_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE INTERNAL "runs the programs built here")
