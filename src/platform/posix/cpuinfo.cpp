#include "platform/posix/cpuinfo.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "platform/fs.h"
#include "platform/posix/cpuinfo_arm.h"

namespace crv::platform {
namespace {

using Entry = std::map<std::string, std::string, std::less<>>;

// Kernel files: their size says nothing, so they are read to their end.
Result<std::string> ReadWhole(const std::string& path) {
  auto file = OpenForReading(path);
  if (!file) return std::unexpected(file.error());
  return ReadToEnd(**file, path, SIZE_MAX);
}

std::string_view Trim(std::string_view text) { return base::Trim(text, " \t\r\n"); }

// Entries are blocks of "key : value" lines separated by blank lines; only
// blocks that name a "processor" describe one (others carry board data).
std::vector<Entry> ParseEntries(std::string_view text) {
  std::vector<Entry> entries;
  Entry current;
  auto close_entry = [&] {
    if (current.contains("processor")) entries.push_back(std::move(current));
    current.clear();
  };
  while (!text.empty()) {
    size_t cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    if (Trim(line).empty()) {
      close_entry();
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key(Trim(line.substr(0, colon)));
    // The first value of a key counts, as for every other field.
    current.try_emplace(std::move(key), Trim(line.substr(colon + 1)));
  }
  close_entry();
  return entries;
}

std::optional<uint64_t> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A field's number: 0 when the entry lacks it, the low bits of a larger one
// as the management interface keeps them, a failure when it is no number.
Result<uint64_t> NumberField(const Entry& entry, std::string_view key, const std::string& path) {
  auto found = entry.find(key);
  if (found == entry.end()) return 0;
  std::optional<uint64_t> value = ParseDecimal(found->second);
  if (!value) return Fail(path + ": " + std::string(key) + " is not a number: " + found->second);
  return *value;
}

std::string TextField(const Entry& entry, std::string_view key) {
  auto found = entry.find(key);
  return found == entry.end() ? std::string() : found->second;
}

// "cpu MHz" is a decimal fraction such as 2400.000; the whole part counts.
Result<uint64_t> MegahertzField(const Entry& entry, const std::string& path) {
  auto found = entry.find("cpu MHz");
  if (found == entry.end()) return 0;
  std::string_view text = found->second;
  size_t dot = text.find('.');
  std::optional<uint64_t> whole = ParseDecimal(text.substr(0, dot));
  bool fraction_ok =
      dot == std::string_view::npos || ParseDecimal(text.substr(dot + 1)).has_value();
  if (!whole || !fraction_ok) return Fail(path + ": cpu MHz is not a number: " + found->second);
  return *whole;
}

Result<uint64_t> MaxClockSpeed(const Entry& first, const CpuInfoSources& sources) {
  // The processor number names a folder, so it must be digits and nothing else.
  std::string number = TextField(first, "processor");
  if (ParseDecimal(number)) {
    std::string path = sources.cpu_folder + "/cpu" + number + "/cpufreq/cpuinfo_max_freq";
    if (Result<std::string> text = ReadWhole(path)) {
      std::optional<uint64_t> kilohertz = ParseDecimal(Trim(*text));
      if (!kilohertz) return Fail(path + ": not a number");
      return *kilohertz / 1000;
    }
  }
  return MegahertzField(first, sources.cpuinfo_path);
}

struct Package {
  std::string physical_id;
  std::vector<const Entry*> entries;
};

// ARM's listing names the core by the codes of its identification register
// instead: an entry without "model name" is named by its part.
std::string EntryName(const Entry& entry) {
  if (entry.contains("model name") || !entry.contains("CPU part")) {
    return TextField(entry, "model name");
  }
  return ArmPartName(TextField(entry, "CPU implementer"), TextField(entry, "CPU part"));
}

// A package of cores of more than one kind (ARM's big and little cores)
// names each kind once, in the order the listing has them.
std::string PackageName(const Package& package) {
  std::vector<std::string> names;
  for (const Entry* entry : package.entries) {
    std::string name = EntryName(*entry);
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// ARM's revision as its makers write it: r<variant>p<revision> ("r0p3").
std::string ArmStepping(const Entry& entry) {
  std::optional<unsigned> variant = ParseCpuInfoCode(TextField(entry, "CPU variant"));
  std::optional<unsigned> revision = ParseCpuInfoCode(TextField(entry, "CPU revision"));
  if (!variant || !revision) return "";
  std::string stepping = "r";
  stepping += std::to_string(*variant);
  stepping += 'p';
  stepping += std::to_string(*revision);
  return stepping;
}

// The identification register of an ARM processor, as the kernel shows it
// ("0x00000000410fd083"): its 16 hexadecimal digits in upper case, as the
// x86 processor id is written; empty when there is none to read.
std::string ArmProcessorId(const Entry& first, const CpuInfoSources& sources) {
  std::string number = TextField(first, "processor");
  if (!ParseDecimal(number)) return "";
  Result<std::string> text =
      ReadWhole(sources.cpu_folder + "/cpu" + number + "/regs/identification/midr_el1");
  if (!text) return "";
  std::string_view digits = Trim(*text);
  if (!digits.starts_with("0x") || digits.size() != 18) return "";
  digits.remove_prefix(2);
  std::string id;
  for (char ch : digits) {
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) return "";
    id += ch;
  }
  return id;
}

Result<ProcessorRow> RowOf(const Package& package, const CpuInfoSources& sources) {
  const Entry& first = *package.entries.front();
  const std::string& path = sources.cpuinfo_path;
  const bool arm = first.contains("CPU implementer");
  ProcessorRow row;
  Result<uint64_t> family = NumberField(first, "cpu family", path);
  if (!family) return std::unexpected(family.error());
  // ARM's architecture version stands in for the family; some kernels
  // write it as a name ("AArch64"), which gives none.
  if (arm && !first.contains("cpu family")) {
    family = ParseDecimal(TextField(first, "CPU architecture")).value_or(0);
  }
  Result<uint64_t> cores = NumberField(first, "cpu cores", path);
  if (!cores) return std::unexpected(cores.error());
  // ARM's listing has one entry per core and does not count them.
  if (arm && !first.contains("cpu cores")) cores = package.entries.size();
  Result<uint64_t> mhz = MaxClockSpeed(first, sources);
  if (!mhz) return std::unexpected(mhz.error());
  row.Family = static_cast<uint16_t>(*family);
  row.Manufacturer = TextField(first, "vendor_id");
  if (arm && row.Manufacturer.empty()) {
    row.Manufacturer = ArmImplementerName(TextField(first, "CPU implementer"));
  }
  row.Name = PackageName(package);
  row.NumberOfLogicalProcessors = static_cast<uint32_t>(package.entries.size());
  row.NumberOfCores = static_cast<uint32_t>(*cores);
  row.ProcessorID = sources.processor_id;
  if (arm && row.ProcessorID.empty()) row.ProcessorID = ArmProcessorId(first, sources);
  row.Stepping = TextField(first, "stepping");
  if (arm && !first.contains("stepping")) row.Stepping = ArmStepping(first);
  row.MaxClockSpeed = static_cast<uint32_t>(*mhz);
  return row;
}

}  // namespace

Result<std::vector<ProcessorRow>> ReadCpuInfoRows(const CpuInfoSources& sources) {
  Result<std::string> text = ReadWhole(sources.cpuinfo_path);
  if (!text) return std::unexpected(text.error());
  std::vector<Entry> entries = ParseEntries(*text);

  std::vector<Package> packages;
  for (const Entry& entry : entries) {
    std::string id = TextField(entry, "physical id");
    auto same = std::find_if(packages.begin(), packages.end(),
                             [&](const Package& p) { return p.physical_id == id; });
    if (same == packages.end()) {
      packages.push_back(Package{id, {&entry}});
    } else {
      same->entries.push_back(&entry);
    }
  }

  std::vector<ProcessorRow> rows;
  for (const Package& package : packages) {
    Result<ProcessorRow> row = RowOf(package, sources);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace crv::platform
