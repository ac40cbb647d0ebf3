#include "net/populate_ahead.h"

#include <algorithm>
#include <system_error>

#include "platform/memory.h"

namespace crv::net {
namespace {

// Small enough that Stop waits little, large enough that the calls cost
// nothing next to the pages they populate.
constexpr size_t kStep = size_t{2} << 20;

}  // namespace

void PopulateAhead::Start(char* data, size_t size) {
  Stop();
  stop_.store(false, std::memory_order_relaxed);
  try {
    thread_ = std::thread([this, data, size] {
      for (size_t at = 0; at < size && !stop_.load(std::memory_order_relaxed); at += kStep) {
        if (!platform::PopulateForWriting(data + at, std::min(kStep, size - at))) break;
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the writer takes the faults itself.
  }
}

void PopulateAhead::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_relaxed);
  thread_.join();
}

}  // namespace crv::net
