# Hardening of the Linux build (included by the top-level CMakeLists.txt):
# the set Debian builds its packages with. crv reads what servers and map
# folders hand it, so overflows should end the program, not run code.
#   - stack protector on functions with arrays or address-taken locals, and
#     probes that keep a large frame from jumping over the guard page;
#   - indirect branches land only on marked targets (x86 control-flow
#     enforcement; on 64-bit ARM branch target identification, with return
#     addresses signed), where the processor has it;
#   - a position-independent executable whose relocations are resolved at
#     start and then made read-only;
#   - the C library's checked copies of memcpy, snprintf and the like, which
#     need optimisation to know object sizes: optimised builds only, and not
#     with the sanitizers, which check the same calls their own way.

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  add_compile_options(-mbranch-protection=standard)
else()
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro,-z,now)
if(NOT CRV_SANITIZE AND NOT CRV_FUZZ)
  # A compiler that defines the macro itself would warn about a second value.
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
