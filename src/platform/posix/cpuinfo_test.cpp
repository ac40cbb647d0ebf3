/*
 * Checks ReadCpuInfoRows against listings written to a temporary folder, and CpuidProcessorId
 * against the machine the tests run on. The fixture points every path of CpuInfoSources into that
 * folder, so the processors of the host do not affect the row tests. Each test writes a listing,
 * adds clock or register files where it needs them, reads the rows and compares fields or the
 * error message. Tests that loop over cases reuse one folder, so they clear the per-processor
 * files before a case where leftovers could change its result.
 */
#include "platform/posix/cpuinfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace crv::platform {
namespace {

namespace fs = std::filesystem;

// Two packages with two threads each, listed interleaved as the kernel does
// on such machines; a trailing block without "processor" as on some boards.
const char kTwoPackages[] =
    "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
    "model name\t: Xeon <Gold> & Co\nstepping\t: 7\ncpu MHz\t\t: 2100.000\n"
    "physical id\t: 0\ncpu cores\t: 2\nflags\t\t: fpu vme\n\n"
    "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
    "model name\t: Xeon <Gold> & Co\nstepping\t: 7\ncpu MHz\t\t: 2999.999\n"
    "physical id\t: 1\ncpu cores\t: 2\n\n"
    "processor\t: 2\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nphysical id\t: 0\n"
    "cpu cores\t: 2\n\n"
    "processor\t: 3\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nphysical id\t: 1\n"
    "cpu cores\t: 2\n\n"
    "Hardware\t: some board\n";

// An ARM-like listing: no vendor, no package ids, no clock.
const char kNoPackageIds[] =
    "processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\n\n"
    "processor\t: 1\nBogoMIPS\t: 48.00\n\n"
    "processor\t: 2\nBogoMIPS\t: 48.00\n";

// Owns a folder of its own for each test, laid out like the kernel's: the listing at "cpuinfo" and
// the per-processor files below "cpu". Neither exists until a test writes it, so a test that
// writes no clock file exercises the fallback to "cpu MHz".
class CpuInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/crv-cpuinfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    sources_.cpuinfo_path = (root_ / "cpuinfo").string();
    sources_.cpu_folder = (root_ / "cpu").string();
    // A given id keeps the ARM register from being read, so tests of that register must empty this
    // first.
    sources_.processor_id = "BFEBFBFF00050657";
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Opening truncates, so a later case replaces the text of an earlier one. The temporary stream
    // closes at the end of the statement, which puts the text on disk before the reader opens the
    // file.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Takes the file's raw text, in kHz, and not a number, so that a test can also write a malformed
  // one.
  void WriteMaxFreq(int cpu, const std::string& text) {
    Write(root_ / "cpu" / ("cpu" + std::to_string(cpu)) / "cpufreq" / "cpuinfo_max_freq", text);
  }

  fs::path root_;
  CpuInfoSources sources_;
};

// Processors 0 and 2 form the first package, 1 and 3 the second, although the listing interleaves
// them. The last block has no "processor" and must add no row.
TEST_F(CpuInfoTest, OneRowPerPackage) {
  Write(sources_.cpuinfo_path, kTwoPackages);
  WriteMaxFreq(0, "3900000\n");
  WriteMaxFreq(2, "1000\n");  // not the package's first processor: not read
  Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  const ProcessorRow& first = (*rows)[0];
  EXPECT_EQ(first.Family, 6);
  EXPECT_EQ(first.Manufacturer, "GenuineIntel");
  EXPECT_EQ(first.Name, "Xeon <Gold> & Co");
  EXPECT_EQ(first.NumberOfLogicalProcessors, 2u);
  EXPECT_EQ(first.NumberOfCores, 2u);
  EXPECT_EQ(first.ProcessorID, "BFEBFBFF00050657");
  EXPECT_EQ(first.Stepping, "7");
  // 3900000 kHz / 1000. The limit from the file wins over the 2100.000 in the same entry.
  EXPECT_EQ(first.MaxClockSpeed, 3900u);
  // No cpufreq file for cpu1: its "cpu MHz", rounded down.
  EXPECT_EQ((*rows)[1].MaxClockSpeed, 2999u);
  EXPECT_EQ((*rows)[1].NumberOfLogicalProcessors, 2u);
  EXPECT_EQ((*rows)[1].ProcessorID, "BFEBFBFF00050657");
}

// Listings that lack fields are no error: they give fewer rows, or rows with zeros and empty
// texts. Entries without "physical id" all share the empty id and so fall into one package. The
// case without a final line feed checks that the last entry is closed at the end of the text, not
// just at a blank line.
TEST_F(CpuInfoTest, ListingsWithoutPackagesOrProcessors) {
  struct Case {
    const char* name;
    std::string text;
    size_t rows;
    uint32_t logical;
    std::string manufacturer;
  } cases[] = {
      {"no package ids: one row", kNoPackageIds, 1, 3, "ARM"},
      {"empty file", "", 0, 0, ""},
      {"no processor entries", "Hardware\t: board\nRevision\t: 1\n", 0, 0, ""},
      {"no final line feed", "processor : 0\ncpu family : 23", 1, 1, ""},
  };
  for (const Case& c : cases) {
    Write(sources_.cpuinfo_path, c.text);
    Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().message;
    ASSERT_EQ(rows->size(), c.rows) << c.name;
    // Cases that expect no rows have no first element to look at.
    if (c.rows == 1) {
      EXPECT_EQ((*rows)[0].NumberOfLogicalProcessors, c.logical) << c.name;
      EXPECT_EQ((*rows)[0].Manufacturer, c.manufacturer) << c.name;
      EXPECT_EQ((*rows)[0].MaxClockSpeed, 0u) << c.name;
    }
  }
}

// A 64-bit ARM board's listing: four Cortex-A72 cores, then the board's
// own block.
const char kArmBoard[] =
    "processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd evtstrm crc32 cpuid\n"
    "CPU implementer\t: 0x41\nCPU architecture: 8\nCPU variant\t: 0x0\nCPU part\t: 0xd08\n"
    "CPU revision\t: 3\n\n"
    "processor\t: 1\nBogoMIPS\t: 108.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
    "CPU variant\t: 0x0\nCPU part\t: 0xd08\nCPU revision\t: 3\n\n"
    "processor\t: 2\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n\n"
    "processor\t: 3\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n\n"
    "Hardware\t: BCM2835\nRevision\t: c03114\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";

TEST_F(CpuInfoTest, ArmListingsNameTheirCoresFromTheirCodes) {
  sources_.processor_id = "";  // no CPUID on ARM
  Write(sources_.cpuinfo_path, kArmBoard);
  WriteMaxFreq(0, "1800000\n");
  Write(root_ / "cpu" / "cpu0" / "regs" / "identification" / "midr_el1", "0x00000000410fd083\n");
  Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  const ProcessorRow& row = (*rows)[0];
  EXPECT_EQ(row.Manufacturer, "ARM");
  EXPECT_EQ(row.Name, "Cortex-A72");
  EXPECT_EQ(row.Family, 8);
  EXPECT_EQ(row.NumberOfLogicalProcessors, 4u);
  EXPECT_EQ(row.NumberOfCores, 4u);
  // The register's text loses its "0x" and its lower-case letters turn to upper case.
  EXPECT_EQ(row.ProcessorID, "00000000410FD083");
  EXPECT_EQ(row.Stepping, "r0p3");
  EXPECT_EQ(row.MaxClockSpeed, 1800u);
}

TEST_F(CpuInfoTest, ArmListingsOfOtherForms) {
  sources_.processor_id = "";
  // Builds one entry. Each line in `more` must bring its own line feed, because the one added
  // after it makes the blank line that ends the entry.
  auto entry = [](int n, const char* implementer, const char* part, const char* more = "") {
    return "processor\t: " + std::to_string(n) + "\nCPU implementer\t: " + implementer +
           "\nCPU part\t: " + part + "\n" + more + "\n";
  };
  struct Case {
    const char* name;
    std::string text;
    // The malformed register in the table has the right prefix and length, 18 characters, so it is
    // the check of each digit that turns it down and leaves the id empty.
    std::string midr;  // for cpu0, when not empty
    std::string manufacturer, cores_name, processor_id, stepping;
    uint16_t family;
    // Also the expected core count, since no entry here has "cpu cores".
    uint32_t logical;
  } cases[] = {
      {"big and little cores name each kind once",
       entry(0, "0x41", "0xd03", "CPU variant\t: 0x0\nCPU revision\t: 4\n") +
           entry(1, "0x41", "0xd03") + entry(2, "0x41", "0xd08") + entry(3, "0x41", "0xd08"),
       "", "ARM", "Cortex-A53, Cortex-A72", "", "r0p4", 0, 4},
      {"a cloud machine's cores", entry(0, "0x41", "0xd0c", "CPU architecture: 8\n"), "", "ARM",
       "Neoverse-N1", "", "", 8, 1},
      {"a part that is not known", entry(0, "0x4e", "0x004"), "", "NVIDIA", "NVIDIA part 0x004", "",
       "", 0, 1},
      {"an implementer that is not known", entry(0, "0x99", "0x001"), "", "0x99", "0x99 part 0x001",
       "", "", 0, 1},
      {"an architecture given as a name", entry(0, "0xc0", "0xac3", "CPU architecture: AArch64\n"),
       "", "Ampere", "Ampere-1", "", "", 0, 1},
      {"a register that is no number", entry(0, "0x61", "0x023"), "0x00000000zz0f0230\n", "Apple",
       "M1 Firestorm", "", "", 0, 1},
      {"a model name wins", entry(0, "0x41", "0xd03", "model name\t: ARMv8 Processor rev 4\n"),
       "0x00000000410FD034", "ARM", "ARMv8 Processor rev 4", "00000000410FD034", "", 0, 1},
  };
  for (const Case& c : cases) {
    // Each case must see just the register file it writes itself, whatever the order of the table.
    fs::remove_all(root_ / "cpu");
    Write(sources_.cpuinfo_path, c.text);
    if (!c.midr.empty()) {
      Write(root_ / "cpu" / "cpu0" / "regs" / "identification" / "midr_el1", c.midr);
    }
    Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().message;
    ASSERT_EQ(rows->size(), 1u) << c.name;
    const ProcessorRow& row = (*rows)[0];
    EXPECT_EQ(row.Manufacturer, c.manufacturer) << c.name;
    EXPECT_EQ(row.Name, c.cores_name) << c.name;
    EXPECT_EQ(row.ProcessorID, c.processor_id) << c.name;
    EXPECT_EQ(row.Stepping, c.stepping) << c.name;
    EXPECT_EQ(row.Family, c.family) << c.name;
    EXPECT_EQ(row.NumberOfLogicalProcessors, c.logical) << c.name;
    EXPECT_EQ(row.NumberOfCores, c.logical) << c.name;
  }
}

// Where the processor has an id of its own (CPUID on x86), it is the row's.
TEST_F(CpuInfoTest, AGivenProcessorIdComesBeforeTheArmRegister) {
  // The register file below is valid, so only the precedence of the id set in SetUp keeps it out
  // of the row.
  Write(sources_.cpuinfo_path, "processor : 0\nCPU implementer : 0x41\nCPU part : 0xd08\n");
  Write(root_ / "cpu" / "cpu0" / "regs" / "identification" / "midr_el1", "0x00000000410fd083\n");
  Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ((*rows)[0].ProcessorID, "BFEBFBFF00050657");
}

// 65542 is 65536 + 6 and keeps 6 in the 16-bit Family; 4294967297 is 2^32 + 1 and keeps 1 in the
// 32-bit NumberOfCores.
TEST_F(CpuInfoTest, NumbersOutOfRangeKeepTheirLowBits) {
  Write(sources_.cpuinfo_path, "processor : 0\ncpu family : 65542\ncpu cores : 4294967297\n");
  Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ((*rows)[0].Family, 6);
  EXPECT_EQ((*rows)[0].NumberOfCores, 1u);
}

// One bad number loses all rows, even those of packages read before it. A clock file that exists
// but holds no number fails too, and does not fall back to the valid "cpu MHz" beside it.
TEST_F(CpuInfoTest, ValuesThatAreNoNumbersFailTheRead) {
  struct Case {
    const char* name;
    std::string text;
    std::string max_freq;  // for cpu0, when not empty
    // Looked for within the message, which starts with a path that differs from run to run.
    std::string error;
  } cases[] = {
      {"family", "processor : 0\ncpu family : six\n", "", "cpu family is not a number: six"},
      {"cores", "processor : 0\ncpu cores : -2\n", "", "cpu cores is not a number: -2"},
      {"mhz", "processor : 0\ncpu MHz : fast\n", "", "cpu MHz is not a number: fast"},
      {"max freq", "processor : 0\ncpu MHz : 100.0\n", "lots\n", "cpuinfo_max_freq: not a number"},
      {"a bad second package",
       "processor : 0\nphysical id : 0\n\nprocessor : 1\nphysical id : 1\ncpu family : x\n", "",
       "cpu family is not a number: x"},
  };
  for (const Case& c : cases) {
    // Without this, the "lots" of the clock case would still be there for the next one, which
    // would then fail with the wrong message.
    fs::remove_all(root_ / "cpu");
    Write(sources_.cpuinfo_path, c.text);
    if (!c.max_freq.empty()) WriteMaxFreq(0, c.max_freq);
    Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
    ASSERT_FALSE(rows) << c.name;
    EXPECT_NE(rows.error().message.find(c.error), std::string::npos)
        << c.name << ": " << rows.error().message;
  }
}

// SetUp names the listing but does not create it. The message must name the path that could not be
// read.
TEST_F(CpuInfoTest, AMissingListingFails) {
  Result<std::vector<ProcessorRow>> rows = ReadCpuInfoRows(sources_);
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().message.find(sources_.cpuinfo_path), std::string::npos);
}

// Asks the real processor, so only the form can be checked. regex_match must cover the whole text,
// which rules out a shorter, longer or lower-case id.
TEST(CpuidTest, SixteenUpperCaseHexDigitsOnX86) {
  std::string id = CpuidProcessorId();
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{16}"))) << id;
#else
  EXPECT_EQ(id, "");
#endif
}

}  // namespace
}  // namespace crv::platform
