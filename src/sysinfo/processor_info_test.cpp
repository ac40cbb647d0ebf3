#include "sysinfo/processor_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace crv::sysinfo {
namespace {

using namespace std::chrono_literals;
using platform::ProcessorRow;
using Rows = std::vector<ProcessorRow>;

TEST(ProcessorInfoTest, SerialisedForm) {
  ProcessorRow full;
  full.Family = 198;
  full.Manufacturer = "GenuineIntel";
  full.Name = "Intel<R> Core & \"i9\"";
  full.NumberOfLogicalProcessors = 16;
  // Differs from the logical count to show which one is used: "cores" comes out as 16, not 8.
  full.NumberOfCores = 8;
  full.ProcessorID = "BFEBFBFF000906EA";
  // Not carried over: the record's stepping stays 0 in the expected text.
  full.Stepping = "10";
  full.MaxClockSpeed = 3600;
  ProcessorRow wide;
  wide.Family = 65535;
  wide.NumberOfLogicalProcessors = 4294967295u;  // its bits, read as signed
  // Goes through a double, which holds it exactly, so unlike the core count it stays positive.
  wide.MaxClockSpeed = 4294967295u;

  struct Case {
    const char* name;
    ProcessorList list;
    std::string json;
  } cases[] = {
      {"absent", std::nullopt, "null"},
      {"empty", std::vector<ProcessorInfo>{}, "[]"},
      {"all properties null", std::vector{ToProcessorInfo(ProcessorRow{}, 0)},
       R"([{"cpu":0,"vendorId":"","family":"0","model":"","stepping":0,"physicalId":"","coreId":"","cores":0,"modelName":"","mhz":0,"cacheSize":0,"flags":[],"microcode":""}])"},
      {"two rows", std::vector{ToProcessorInfo(full, 0), ToProcessorInfo(wide, 1)},
       R"([{"cpu":0,"vendorId":"GenuineIntel","family":"198","model":"","stepping":0,)"
       R"("physicalId":"BFEBFBFF000906EA","coreId":"","cores":16,)"
       R"("modelName":"Intel\u003cR\u003e Core \u0026 \"i9\"","mhz":3600,"cacheSize":0,)"
       R"("flags":[],"microcode":""},)"
       R"({"cpu":1,"vendorId":"","family":"65535","model":"","stepping":0,"physicalId":"",)"
       R"("coreId":"","cores":-1,"modelName":"","mhz":4294967295,"cacheSize":0,"flags":[],)"
       R"("microcode":""}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessorListJson(c.list), c.json) << c.name;
}

// A query that answers at once with a fixed outcome and counts the times it
// was asked.
struct Answer {
  Result<Rows> outcome;
  // A plain int is enough: the task counts before it delivers its outcome under the slot's mutex,
  // and the test reads the count only after the call has taken that outcome.
  int asked = 0;
};

TEST(ProcessorInfoTest, OutcomesOfTheQuery) {
  ProcessorRow row;
  row.Name = "n";
  struct Case {
    const char* name;
    Result<Rows> outcome;
    // Only a marker here: "null" expects an absent list, and an empty text expects the two records
    // checked at the end of the loop.
    std::string json;
    std::string error;
  } cases[] = {
      {"two rows in order", Rows{row, ProcessorRow{}}, "", ""},
      {"no rows", Rows{}, "null", ""},
      {"failure", Fail("ExecQuery: access denied"), "null", "ExecQuery: access denied"},
  };
  for (const Case& c : cases) {
    // The query is copied on its way to the thread, so the count lives in a shared object that the
    // test can still read.
    auto answer = std::make_shared<Answer>(Answer{c.outcome, 0});
    Result<ProcessorList> got = GetProcessorInfoWith(
        [answer] {
          ++answer->asked;
          return answer->outcome;
        },
        10s);
    EXPECT_EQ(answer->asked, 1) << c.name;
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    if (c.json == "null") {
      EXPECT_FALSE(got->has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(got->has_value()) << c.name;
    ASSERT_EQ((*got)->size(), 2u) << c.name;
    EXPECT_EQ((**got)[0].cpu, 0);
    EXPECT_EQ((**got)[0].modelName, "n");
    EXPECT_EQ((**got)[1].cpu, 1);
    EXPECT_EQ((**got)[1].modelName, "");
  }
}

// A query that blocks until released, and tells when it started and ended.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns true at once if the gate is already open, so an Open that comes before the wait is not
  // lost; false means the limit passed. A gate never closes again.
  bool WaitOpenFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(ProcessorInfoTest, ASlowQueryIsGivenUpAndFinishesInTheBackground) {
  auto release = std::make_shared<Gate>();
  auto finished = std::make_shared<Gate>();
  Result<ProcessorList> got = GetProcessorInfoWith(
      [release, finished]() -> Result<Rows> {
        // Bounded, so that a caller that wrongly waits fails instead of hanging.
        release->WaitOpenFor(5s);
        finished->Open();
        return Rows{ProcessorRow{}};
      },
      50ms);
  // It returned while the query was still held back.
  ASSERT_FALSE(got);
  // The whole message would be "processor query timed out after 50 ms".
  EXPECT_NE(got.error().message.find("timed out"), std::string::npos) << got.error().message;

  // Also lets the task give up the process-wide lock, which later queries need.
  release->Open();
  EXPECT_TRUE(finished->WaitOpenFor(10s));
}

TEST(ProcessorInfoTest, QueriesRunOneAtATime) {
  auto release_first = std::make_shared<Gate>();
  auto running = std::make_shared<std::atomic<int>>(0);
  auto overlapped = std::make_shared<std::atomic<bool>>(false);
  auto first_done = std::make_shared<Gate>();
  auto first = [=]() -> Result<Rows> {
    // fetch_add returns the count before the addition, so anything but 0 means that another query
    // is inside.
    if (running->fetch_add(1) != 0) *overlapped = true;
    release_first->WaitOpenFor(5s);
    running->fetch_sub(1);
    first_done->Open();
    return Rows{};
  };
  auto second = [=]() -> Result<Rows> {
    if (running->fetch_add(1) != 0) *overlapped = true;
    running->fetch_sub(1);
    return Rows{ProcessorRow{}};
  };
  // Given up after 20 ms, the first query still holds the lock until its gate opens or 5 s pass.
  ASSERT_FALSE(GetProcessorInfoWith(first, 20ms));
  // The second query must wait for the abandoned first one to let go.
  std::thread opener([&] {
    // Leaves the second query time to start and queue behind the first.
    std::this_thread::sleep_for(100ms);
    release_first->Open();
  });
  // The wait for the lock counts against this limit, so it has to exceed the 5 s that the first
  // query may hold on.
  Result<ProcessorList> got = GetProcessorInfoWith(second, 10s);
  // Joined before the next assertion, which may return early: destroying a thread that is still
  // joinable ends the process.
  opener.join();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_TRUE(got->has_value());
  EXPECT_TRUE(first_done->WaitOpenFor(10s));
  EXPECT_FALSE(*overlapped);
}

TEST(ProcessorInfoDeathTest, AnAbandonedQueryDoesNotDisturbTheExit) {
  // The thread-safe style starts this program again, which a program run by
  // an emulator (qemu) cannot do as it was started; the build that runs it
  // so says why.
  if (const char* why = std::getenv("CRV_TEST_NO_SELF_START")) GTEST_SKIP() << why;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto got = GetProcessorInfoWith(
            []() -> Result<Rows> {
              std::this_thread::sleep_for(300ms);
              return Rows{ProcessorRow{}};
            },
            10ms);
        std::exit(got ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace crv::sysinfo
