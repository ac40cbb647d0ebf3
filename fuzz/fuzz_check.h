// What the fuzz targets share: a check that stops the run with the place and
// the broken property, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace crv::fuzz {

inline void Check(bool holds, std::string_view property,
                  std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: check failed: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(property.size()),
               property.data());
  std::abort();
}

// The input cut at every line feed; the piece after the last one counts too,
// empty or not, so "check\n" is the two words "check" and "".
inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> words;
  while (true) {
    const size_t cut = text.find('\n');
    words.emplace_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return words;
    text.remove_prefix(cut + 1);
  }
}

}  // namespace crv::fuzz
