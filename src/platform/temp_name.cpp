/*
 * Builds and recognizes the names of temporary files. TempFileOwner takes a name apart from the
 * front in the order TempNameFor puts it together, and gives up at the first piece that does not
 * fit.
 */
#include "platform/temp_name.h"

namespace crv::platform {
namespace {

// Reads the decimal number at the front of `text`, advancing past it.
std::optional<uint64_t> TakeNumber(std::string_view& text) {
  uint64_t value = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    // Nineteen digits stay below 2^64, so value cannot overflow; a twentieth refuses the number.
    if (digits == 19) return std::nullopt;  // no process id is this long
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

}  // namespace

std::string TempNameFor(const std::string& path, uint64_t pid, uint64_t unique) {
  return path + ".tmp" + std::to_string(pid) + "-" + std::to_string(unique);
}

std::optional<uint64_t> TempFileOwner(std::string_view file_name, std::string_view base_name) {
  if (!file_name.starts_with(base_name)) return std::nullopt;
  std::string_view rest = file_name.substr(base_name.size());
  if (!rest.starts_with(".tmp")) return std::nullopt;
  rest.remove_prefix(4);
  const auto pid = TakeNumber(rest);
  if (!pid || !rest.starts_with('-')) return std::nullopt;
  rest.remove_prefix(1);
  // The second number is checked but not returned, and nothing may follow it: "-3" passes, "-3x"
  // does not.
  if (!TakeNumber(rest) || !rest.empty()) return std::nullopt;
  return pid;
}

}  // namespace crv::platform
