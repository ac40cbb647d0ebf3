// The processor listing read from /proc/cpuinfo and the cpufreq limits. The
// input up to its first NUL byte is the listing; what follows, when there is
// a NUL, is the cpuinfo_max_freq file of processors 0 and 1. Every row counts
// at least one logical processor and no more than the listing holds entries.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/posix/cpuinfo.h"

namespace crv::fuzz {
namespace {

std::string folder;

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(file.good(), "the fixture file is written");
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using crv::fuzz::folder;
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/crv-cpuinfo-fuzz-XXXXXX";
  crv::fuzz::Check(mkdtemp(pattern.data()) != nullptr, "the fixture folder is made");
  folder = pattern;
  for (const char* cpu : {"/cpu0/cpufreq", "/cpu1/cpufreq"}) {
    std::filesystem::create_directories(folder + cpu);
  }
  // The folder goes with the process, however the run ends.
  atexit([] { std::filesystem::remove_all(folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace crv;
  using fuzz::Check;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view listing = input.substr(0, nul);

  platform::CpuInfoSources sources;
  sources.cpuinfo_path = fuzz::folder + "/cpuinfo";
  sources.cpu_folder = fuzz::folder;
  sources.processor_id = "BFEBFBFF000906EA";
  fuzz::WriteFile(sources.cpuinfo_path, listing);
  for (const char* cpu : {"/cpu0", "/cpu1"}) {
    const std::string path = fuzz::folder + cpu + "/cpufreq/cpuinfo_max_freq";
    if (nul == std::string_view::npos) {
      std::filesystem::remove(path);
    } else {
      fuzz::WriteFile(path, input.substr(nul + 1));
    }
  }

  Result<std::vector<platform::ProcessorRow>> rows = platform::ReadCpuInfoRows(sources);
  if (!rows) {
    Check(rows.error().message.starts_with(fuzz::folder), "a failure names the file");
    return 0;
  }
  uint64_t logical = 0;
  for (const platform::ProcessorRow& row : *rows) {
    Check(row.NumberOfLogicalProcessors >= 1, "a row stands for a processor");
    Check(row.ProcessorID == sources.processor_id, "the processor id is in every row");
    logical += row.NumberOfLogicalProcessors;
  }
  Check(logical <= listing.size(), "no more processors than the listing can name");
  return 0;
}
