// The processor inventory sent with a machine's registration: one record per
// processor package, gathered from the operating system's management
// interface within 3 seconds, best effort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace crv::sysinfo {

struct ProcessorInfo {
  int32_t cpu = 0;
  std::string vendorId;
  std::string family;
  std::string model;
  int32_t stepping = 0;
  std::string physicalId;
  std::string coreId;
  int32_t cores = 0;
  std::string modelName;
  double mhz = 0;
  int32_t cacheSize = 0;
  std::vector<std::string> flags;
  std::string microcode;
};

// Absent (std::nullopt) and empty are different values; absent is JSON null.
using ProcessorList = std::optional<std::vector<ProcessorInfo>>;

// The inventory. On failure or time-out the error is set and the list is
// absent; a query that yields no row gives an absent list and no error.
Result<ProcessorList> GetProcessorInfo();

// The compact serialised form: an array of 13-key objects, or "null".
std::string ProcessorListJson(const ProcessorList& list);

}  // namespace crv::sysinfo
