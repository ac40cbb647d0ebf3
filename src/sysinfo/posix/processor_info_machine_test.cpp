// The inventory of this machine as the kernel's processor listing gives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "sysinfo/processor_info.h"

namespace crv::sysinfo {
namespace {

// The real query on this machine.
TEST(ProcessorInfoTest, ThisMachine) {
  Result<ProcessorList> got = GetProcessorInfo(platform::RealSystem());
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->has_value());
  const std::vector<ProcessorInfo>& list = **got;
  ASSERT_FALSE(list.empty());
  int32_t logical = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].cpu, static_cast<int32_t>(i));
    EXPECT_GE(list[i].cores, 1);
    logical += list[i].cores;
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(std::regex_match(list[i].physicalId, std::regex("[0-9A-F]{16}")))
        << list[i].physicalId;
#endif
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    // An ARM listing's implementer names the maker (under an emulator the
    // listing is the machine's own).
    EXPECT_FALSE(list[i].vendorId.empty());
#endif
  }
  EXPECT_EQ(logical, sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace
}  // namespace crv::sysinfo
