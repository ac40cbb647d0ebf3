#include "platform/processor_query.h"

#include <algorithm>
#include <cctype>

#include "platform/posix/cpuinfo.h"

namespace crv::platform {
namespace {

// The management interface compares class names without regard to case.
bool AsksForProcessors(std::string_view query) {
  std::string lower(query);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  std::string wanted = " from " + std::string(kProcessorClass);
  std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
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
