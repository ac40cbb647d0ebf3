// The real machine's processor rows, one posix/ and one windows/ file. Only
// platform/ includes this: the rest of the program asks RealSystem() (see
// System::ProcessorRows, whose contract this keeps).
#pragma once

#include <vector>

#include "base/result.h"
#include "platform/processor_row.h"

namespace crv::platform {

Result<std::vector<ProcessorRow>> ReadProcessorRows();

}  // namespace crv::platform
