// Small byte-level text helpers: ASCII case, blank trimming and hex digits.
// They never look at the locale, so protocol words (header names, schemes,
// hosts, JSON keys) compare the same everywhere.
#pragma once

#include <string>
#include <string_view>

namespace crv::base {

// The blanks of the C locale's isspace.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\v\f";

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// `text` with its ASCII letters in lower case; other bytes stay.
std::string AsciiLowered(std::string_view text);

// Equal once ASCII letters are folded to lower case; other bytes must match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// `text` without the leading / trailing / surrounding bytes found in `blanks`.
std::string_view TrimLeft(std::string_view text, std::string_view blanks = kAsciiSpace);
std::string_view TrimRight(std::string_view text, std::string_view blanks = kAsciiSpace);
std::string_view Trim(std::string_view text, std::string_view blanks = kAsciiSpace);

constexpr bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hex digit of either case, or -1 for any other byte.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace crv::base
