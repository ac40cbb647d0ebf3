// The one query of the operating system's management interface that the
// program makes: the machine's processors, one row per processor package.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace crv::platform {

// One row of the processor query. The fields bear the names of the
// properties of the management interface's processor class, in the order in
// which the query asks for them. A property without a value leaves its
// field 0 or empty.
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

// The field names of ProcessorRow in declaration order, and the class they
// belong to: the query is written from these.
inline constexpr std::array<std::string_view, 8> kProcessorRowFields = {
    "Family",        "Manufacturer", "Name",     "NumberOfLogicalProcessors",
    "NumberOfCores", "ProcessorID",  "Stepping", "MaxClockSpeed"};
inline constexpr std::string_view kProcessorClass = "win32_Processor";

// Runs one query on the local machine and returns its rows in the order in
// which they are enumerated, or the failure of any step (one row that cannot
// be read fails the whole query). It may take long and cannot be cancelled;
// callers that must not wait run it on a task of their own.
Result<std::vector<ProcessorRow>> RunManagementQuery(const std::string& query);

}  // namespace crv::platform
