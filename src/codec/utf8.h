// UTF-8 well-formedness, shared by the JSON writer (which replaces bad bytes
// when it escapes text) and the JSON reader (which repairs them before
// parsing).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace crv::codec {

struct Utf8Sequence {
  bool well_formed;
  // For a well-formed sequence its length; otherwise the bytes that one
  // replacement character stands for: the longest start of a well-formed
  // sequence, at least one byte (so a cut-off character counts once).
  size_t length;
};

// Looks at the sequence that starts `text`, which must not be empty. Overlong
// forms, surrogates and code points above U+10FFFF are not well-formed.
Utf8Sequence ScanUtf8(std::string_view text);

// True when `text` is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view text);

}  // namespace crv::codec
