// The real management query of this machine. Under Wine the processor class
// has no Stepping property, so the full query fails there, as a row with an
// unreadable property must; the other properties are read all the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/system.h"
#include "platform/windows/wmi_query.h"

namespace crv::platform {
namespace {

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(ProcessorQuery, Text) {
  EXPECT_EQ(ProcessorQueryText(),
            "SELECT Family, Manufacturer, Name, NumberOfLogicalProcessors, NumberOfCores, "
            "ProcessorID, Stepping, MaxClockSpeed FROM win32_Processor ");
}

TEST(ProcessorQuery, AllPropertiesOfThisMachine) {
  auto rows = RealSystem().ProcessorRows();
  if (UnderWine()) {
    ASSERT_FALSE(rows);
    EXPECT_THAT(rows.error().message, ::testing::StartsWith("Stepping: ")) << rows.error().message;
    return;
  }
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_FALSE(rows->empty());
}

TEST(ProcessorQuery, RowsOfThisMachine) {
  std::vector<std::string_view> properties;
  for (std::string_view name : kProcessorRowFields) {
    if (name != "Stepping") properties.push_back(name);
  }
  // Twice on the same thread: COM is set up and torn down each time.
  for (int round = 0; round < 2; ++round) {
    auto rows = QueryProcessorRows(ProcessorQueryText(), properties);
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_FALSE(rows->empty());
    uint32_t logical = 0;
    for (const ProcessorRow& row : *rows) {
      EXPECT_FALSE(row.Name.empty());
      EXPECT_FALSE(row.Manufacturer.empty());
      EXPECT_GT(row.NumberOfCores, 0u);
      EXPECT_GE(row.NumberOfLogicalProcessors, row.NumberOfCores);
      EXPECT_EQ(row.Stepping, "");
      logical += row.NumberOfLogicalProcessors;
    }
    EXPECT_EQ(logical, std::thread::hardware_concurrency());
  }
}

}  // namespace
}  // namespace crv::platform
