/*
 * Formats the processor's signature and feature bits as fixed-width hexadecimal text.
 */
#include <cstdio>

#include "platform/posix/cpuinfo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace crv::platform {

std::string CpuidProcessorId() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return "";
  // Two zero-padded groups of eight digits plus the terminating zero.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", edx, eax);
  return digits;
#else
  return "";
#endif
}

}  // namespace crv::platform
