// The processor query over COM and the management scripting objects, with a
// choice of the row properties to read, so that tests can leave out one that
// a system lacks. RunManagementQuery (platform/processor_query.h) reads all.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processor_query.h"

namespace crv::platform {

// Runs `query` and reads the named properties of each row; the fields of
// the others stay 0 or empty.
Result<std::vector<ProcessorRow>> QueryProcessorRows(const std::string& query,
                                                     std::span<const std::string_view> properties);

}  // namespace crv::platform
