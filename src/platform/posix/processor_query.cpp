#include "platform/processor_query.h"

#include "base/text.h"
#include "platform/posix/cpuinfo.h"

namespace crv::platform {
namespace {

// The management interface compares class names without regard to case.
bool AsksForProcessors(std::string_view query) {
  const std::string lower = base::AsciiLowered(query);
  const std::string wanted = base::AsciiLowered(" from " + std::string(kProcessorClass));
  size_t at = lower.find(wanted);
  if (at == std::string::npos) return false;
  size_t end = at + wanted.size();
  return end == lower.size() || lower[end] == ' ';
}

}  // namespace

// There is no management service here: the processor query alone is
// answered, from the kernel's processor listing.
Result<std::vector<ProcessorRow>> RunManagementQuery(const std::string& query) {
  if (!AsksForProcessors(query)) return Fail("unsupported management query: " + query);
  CpuInfoSources sources;
  sources.processor_id = CpuidProcessorId();
  return ReadCpuInfoRows(sources);
}

}  // namespace crv::platform
