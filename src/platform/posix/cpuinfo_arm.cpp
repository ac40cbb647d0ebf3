/*
 * Turns the code texts of an ARM listing into numbers and names. ArmImplementerName and
 * ArmPartName read their arguments with ParseCpuInfoCode and then scan a constant table. A text
 * that is no number, or a number without a row, falls back to the text as listed, so neither
 * function reports a failure.
 */
#include "platform/posix/cpuinfo_arm.h"

namespace crv::platform {
namespace {

struct Implementer {
  unsigned code;
  const char* name;
};

// The implementer codes the architecture assigns, of the companies whose
// cores run Linux on arm64.
constexpr Implementer kImplementers[] = {
    {0x41, "ARM"},       {0x42, "Broadcom"}, {0x43, "Cavium"}, {0x46, "Fujitsu"},
    {0x48, "HiSilicon"}, {0x4e, "NVIDIA"},   {0x50, "APM"},    {0x51, "Qualcomm"},
    {0x53, "Samsung"},   {0x61, "Apple"},    {0x69, "Intel"},  {0x6d, "Microsoft"},
    {0xc0, "Ampere"},
};

// The implementer belongs to the key: 0x022 is a core under 0x61 but matches no row under 0x41.
struct Part {
  unsigned implementer;
  unsigned code;
  const char* name;
};

// The cores of single-board computers, arm64 cloud machines and virtual
// machines on arm64 laptops; others get their code.
constexpr Part kParts[] = {
    {0x41, 0xd03, "Cortex-A53"},   {0x41, 0xd04, "Cortex-A35"},   {0x41, 0xd05, "Cortex-A55"},
    {0x41, 0xd07, "Cortex-A57"},   {0x41, 0xd08, "Cortex-A72"},   {0x41, 0xd09, "Cortex-A73"},
    {0x41, 0xd0a, "Cortex-A75"},   {0x41, 0xd0b, "Cortex-A76"},   {0x41, 0xd0c, "Neoverse-N1"},
    {0x41, 0xd0d, "Cortex-A77"},   {0x41, 0xd40, "Neoverse-V1"},  {0x41, 0xd41, "Cortex-A78"},
    {0x41, 0xd44, "Cortex-X1"},    {0x41, 0xd46, "Cortex-A510"},  {0x41, 0xd47, "Cortex-A710"},
    {0x41, 0xd48, "Cortex-X2"},    {0x41, 0xd49, "Neoverse-N2"},  {0x41, 0xd4f, "Neoverse-V2"},
    {0x61, 0x022, "M1 Icestorm"},  {0x61, 0x023, "M1 Firestorm"}, {0x61, 0x032, "M2 Blizzard"},
    {0x61, 0x033, "M2 Avalanche"}, {0xc0, 0xac3, "Ampere-1"},     {0xc0, 0xac4, "Ampere-1a"},
};

}  // namespace

std::optional<unsigned> ParseCpuInfoCode(std::string_view text) {
  unsigned base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // Eight digits keep the value within 32 bits (at most ffffffff, or 99999999 in decimal), so the
  // sum below cannot wrap. Leading zeros count towards the eight, and a bare "0x" is empty by now
  // and gives nothing.
  if (text.empty() || text.size() > 8) return std::nullopt;
  unsigned value = 0;
  for (char ch : text) {
    unsigned digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    // "0xd08" runs 13, then 13 * 16 + 0 = 208, then 208 * 16 + 8 = 3336, which is 0xd08.
    value = value * base + digit;
  }
  return value;
}

std::string ArmImplementerName(std::string_view implementer) {
  if (std::optional<unsigned> code = ParseCpuInfoCode(implementer)) {
    for (const Implementer& known : kImplementers) {
      // Numbers are compared, not texts, so "0x41", "0X41" and "65" all find ARM.
      if (known.code == *code) return known.name;
    }
  }
  return std::string(implementer);
}

std::string ArmPartName(std::string_view implementer, std::string_view part) {
  std::optional<unsigned> implementer_code = ParseCpuInfoCode(implementer);
  std::optional<unsigned> part_code = ParseCpuInfoCode(part);
  if (implementer_code && part_code) {
    for (const Part& known : kParts) {
      if (known.implementer == *implementer_code && known.code == *part_code) return known.name;
    }
  }
  // The part stays as written, zeros included: "0x4e" with "0x004" gives "NVIDIA part 0x004", and
  // the unlisted "0x99" with "0x001" gives "0x99 part 0x001".
  return ArmImplementerName(implementer) + " part " + std::string(part);
}

}  // namespace crv::platform
