#include "platform/processor_query.h"

#include "platform/posix/cpuinfo.h"

namespace crv::platform {

// There is no management service here: the rows come from the kernel's
// processor listing.
Result<std::vector<ProcessorRow>> ReadProcessorRows() {
  CpuInfoSources sources;
  sources.processor_id = CpuidProcessorId();
  return ReadCpuInfoRows(sources);
}

}  // namespace crv::platform
