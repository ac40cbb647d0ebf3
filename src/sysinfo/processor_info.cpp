#include "sysinfo/processor_info.h"

namespace crv::sysinfo {

Result<ProcessorList> GetProcessorInfo() { return Fail("processor inventory is not available"); }

std::string ProcessorListJson(const ProcessorList& /*list*/) { return "null"; }

}  // namespace crv::sysinfo
