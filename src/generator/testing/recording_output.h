// An output for tests: it keeps the bytes it is given and what it was asked
// to do, and can be made to refuse writes past a size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generator/generated_output.h"

namespace crv::generator {

class RecordingOutput : public GeneratedOutput {
 public:
  std::string bytes;      // written since the start or the last Discard
  std::string committed;  // what Commit made final
  // "discard" and "commit", in order; writes are not logged, there are many.
  std::vector<std::string> log;
  // A write that would make `bytes` larger fails.
  size_t room = SIZE_MAX;

  Result<void> Write(std::string_view more) override {
    if (more.size() > room - std::min(room, bytes.size())) return Fail("no room");
    bytes.append(more);
    return {};
  }
  Result<void> Discard() override {
    log.push_back("discard");
    bytes.clear();
    return {};
  }
  Result<void> Commit() override {
    log.push_back("commit");
    committed = bytes;
    return {};
  }
};

}  // namespace crv::generator
