// One processor package of the machine as the System reports it: the
// fields of the registration's processor inventory, before the inventory
// turns them into its records.
#pragma once

#include <cstdint>
#include <string>

namespace crv::platform {

// The fields bear the names of the properties of the Windows management
// interface's processor class, where they are read from on Windows. A
// property without a value leaves its field 0 or empty.
struct ProcessorRow {
  uint16_t Family = 0;
  std::string Manufacturer;
  std::string Name;
  uint32_t NumberOfLogicalProcessors = 0;
  uint32_t NumberOfCores = 0;
  std::string ProcessorID;
  std::string Stepping;
  uint32_t MaxClockSpeed = 0;
};

}  // namespace crv::platform
