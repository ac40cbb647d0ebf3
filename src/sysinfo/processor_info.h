// The processor inventory sent with a machine's registration: one record per
// processor package, made from the machine's processor rows (on Windows its
// management interface answers them) within 3 seconds, best effort.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/system.h"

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
// absent; a query that yields no row gives an absent list and no error. The
// rows come from `system`, which must outlive the query (see
// GetProcessorInfoWith).
Result<ProcessorList> GetProcessorInfo(platform::System& system);

// The compact serialised form: an array of 13-key objects, or "null".
std::string ProcessorListJson(const ProcessorList& list);

// The pieces of GetProcessorInfo, open to tests.

inline constexpr std::chrono::milliseconds kManagementQueryTimeout{3000};

// Asks the machine for its processor rows.
using ProcessorQuery = std::function<Result<std::vector<platform::ProcessorRow>>()>;

// The record of the row at `index` of the query result.
ProcessorInfo ToProcessorInfo(const platform::ProcessorRow& row, int32_t index);

// Runs `query` on a task of its own and waits at most `timeout` for it. A
// query given up on is neither cancelled nor waited for: it runs to its end
// in the background and its outcome is dropped. Only one query runs at a
// time in the process; a later one waits for the lock on its own task, and
// that wait counts against its time.
Result<ProcessorList> GetProcessorInfoWith(ProcessorQuery query, std::chrono::milliseconds timeout);

}  // namespace crv::sysinfo
