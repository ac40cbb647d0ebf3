// A large answer body is written page by page as the network delivers it,
// and each new page costs a fault. Getting the pages ready on a thread of its
// own moves that cost off the writer and into the time it spends waiting for
// the network.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace crv::net {

class PopulateAhead {
 public:
  PopulateAhead() = default;
  PopulateAhead(const PopulateAhead&) = delete;
  PopulateAhead& operator=(const PopulateAhead&) = delete;
  ~PopulateAhead() { Stop(); }

  // Starts getting `data` .. `data + size` ready from its start, stopping
  // any earlier range first. The range must stay allocated until Stop; the
  // caller may write to it meanwhile, since no byte is touched. Without a
  // thread or a system call for it, nothing happens.
  void Start(char* data, size_t size);

  // Returns once the thread is done with the range, cutting its work short.
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace crv::net
