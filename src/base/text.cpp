/*
 * Folds ASCII letter case and trims blanks byte by byte. Trimming copies nothing: the result is a
 * view into the caller's text and lives no longer than that text.
 */
#include "base/text.h"

namespace crv::base {

std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view TrimLeft(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  // For text that is all blank or empty there is no first byte to keep, and substr would throw on
  // npos.
  return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

std::string_view TrimRight(std::string_view text, std::string_view blanks) {
  const size_t last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  return TrimRight(TrimLeft(text, blanks), blanks);
}

}  // namespace crv::base
