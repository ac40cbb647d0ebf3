// Where the processor query is answered from on Linux: the kernel's
// /proc/cpuinfo, the cpufreq limits below /sys, and the CPUID instruction.
// The paths are parameters so tests can hand in fixture files.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/processor_row.h"

namespace crv::platform {

struct CpuInfoSources {
  std::string cpuinfo_path = "/proc/cpuinfo";
  // Holds cpuN/cpufreq/cpuinfo_max_freq (in kHz) for the processors that
  // report one.
  std::string cpu_folder = "/sys/devices/system/cpu";
  // Put into every row, since it describes the processor model.
  std::string processor_id;
};

// One row per distinct "physical id", in order of first appearance (one row
// in all when no entry names one). Manufacturer, Family, NumberOfCores and
// Stepping come from the package's first entry; Name names each distinct
// "model name" of its entries once, joined by ", "; NumberOfLogicalProcessors
// counts its entries; MaxClockSpeed is the first entry's cpuinfo_max_freq /
// 1000 when that file exists, else its "cpu MHz" rounded down. A number
// field that holds no decimal number fails the read.
//
// ARM's listing (an entry with "CPU implementer") has none of the x86
// fields but the processor number; what stands in for them, where the x86
// field is missing:
//   Manufacturer   the company of "CPU implementer" ("0x41" gives ARM)
//   Name           each entry's core named from "CPU part" ("Cortex-A72")
//   Family         "CPU architecture" (8), or 0 when it is no number
//   NumberOfCores  the count of entries: ARM lists one per core
//   Stepping       "r<CPU variant>p<CPU revision>" ("r0p3")
//   ProcessorID    when processor_id is empty, the 16 digits of the first
//                  entry's cpuN/regs/identification/midr_el1, if it exists
Result<std::vector<ProcessorRow>> ReadCpuInfoRows(const CpuInfoSources& sources);

// The 16 upper-case hexadecimal digits of CPUID leaf 1, EDX then EAX; empty
// where the instruction does not exist.
std::string CpuidProcessorId();

}  // namespace crv::platform
