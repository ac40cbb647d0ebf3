#include "sysinfo/processor_info.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "codec/json_writer.h"

namespace crv::sysinfo {
namespace {

using Rows = std::vector<platform::ProcessorRow>;

// Holds the one outcome of a query task. Shared with the task, so a task
// that nobody waits for any more can still deliver into it and end.
struct OutcomeSlot {
  std::mutex mutex;
  std::condition_variable filled;
  std::optional<Result<Rows>> outcome;
};

// Serialises the queries of the whole process. Never destroyed, so a task
// still running while the process exits does not touch a dead lock.
std::mutex& QueryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace

ProcessorInfo ToProcessorInfo(const platform::ProcessorRow& row, int32_t index) {
  ProcessorInfo info;
  info.cpu = index;
  info.vendorId = row.Manufacturer;
  info.family = std::to_string(row.Family);
  info.physicalId = row.ProcessorID;
  // The count of logical processors, its bits taken over unchanged.
  info.cores = static_cast<int32_t>(row.NumberOfLogicalProcessors);
  info.modelName = row.Name;
  info.mhz = static_cast<double>(row.MaxClockSpeed);
  return info;
}

Result<ProcessorList> GetProcessorInfoWith(ProcessorQuery query,
                                           std::chrono::milliseconds timeout) {
  auto slot = std::make_shared<OutcomeSlot>();
  try {
    std::thread([slot, query = std::move(query)] {
      Result<Rows> outcome = [&] {
        std::lock_guard<std::mutex> hold(QueryLock());
        return query();
      }();
      std::lock_guard<std::mutex> guard(slot->mutex);
      slot->outcome = std::move(outcome);
      slot->filled.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return Fail(std::string("cannot start the processor query: ") + e.what());
  }

  std::unique_lock<std::mutex> lock(slot->mutex);
  if (!slot->filled.wait_for(lock, timeout, [&] { return slot->outcome.has_value(); })) {
    return Fail("processor query timed out after " + std::to_string(timeout.count()) + " ms");
  }
  Result<Rows>& outcome = *slot->outcome;
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->empty()) return ProcessorList();
  std::vector<ProcessorInfo> list;
  list.reserve(outcome->size());
  for (size_t i = 0; i < outcome->size(); ++i) {
    list.push_back(ToProcessorInfo((*outcome)[i], static_cast<int32_t>(i)));
  }
  return ProcessorList(std::move(list));
}

Result<ProcessorList> GetProcessorInfo(platform::System& system) {
  return GetProcessorInfoWith([&system] { return system.ProcessorRows(); },
                              kManagementQueryTimeout);
}

std::string ProcessorListJson(const ProcessorList& list) {
  if (!list) return "null";
  codec::JsonWriter json;
  json.BeginArray();
  for (const ProcessorInfo& info : *list) {
    json.BeginObject();
    json.Key("cpu").Int(info.cpu);
    json.Key("vendorId").String(info.vendorId);
    json.Key("family").String(info.family);
    json.Key("model").String(info.model);
    json.Key("stepping").Int(info.stepping);
    json.Key("physicalId").String(info.physicalId);
    json.Key("coreId").String(info.coreId);
    json.Key("cores").Int(info.cores);
    json.Key("modelName").String(info.modelName);
    json.Key("mhz").Double(info.mhz);
    json.Key("cacheSize").Int(info.cacheSize);
    json.Key("flags").BeginArray();
    for (const std::string& flag : info.flags) json.String(flag);
    json.EndArray();
    json.Key("microcode").String(info.microcode);
    json.EndObject();
  }
  json.EndArray();
  return json.Take();
}

}  // namespace crv::sysinfo
