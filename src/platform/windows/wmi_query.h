// The processor query over COM and the management scripting objects, with a
// choice of the row properties to read, so that tests can leave out one that
// a system lacks. ReadProcessorRows (platform/processor_query.h) reads all.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/processor_row.h"

namespace crv::platform {

// The field names of ProcessorRow in declaration order, and the class they
// belong to: the query is written from these.
inline constexpr std::array<std::string_view, 8> kProcessorRowFields = {
    "Family",        "Manufacturer", "Name",     "NumberOfLogicalProcessors",
    "NumberOfCores", "ProcessorID",  "Stepping", "MaxClockSpeed"};
inline constexpr std::string_view kProcessorClass = "win32_Processor";

// "SELECT <the ProcessorRow field names joined by ", "> FROM win32_Processor ".
std::string ProcessorQueryText();

// Runs `query` and reads the named properties of each row; the fields of
// the others stay 0 or empty.
Result<std::vector<ProcessorRow>> QueryProcessorRows(const std::string& query,
                                                     std::span<const std::string_view> properties);

}  // namespace crv::platform
