// The prompt's reading of terminal bytes into keys. Any bytes end in kEnd
// after at most one key per byte, the source is not asked again after its
// end, and every character is a Unicode scalar value. Without escape
// sequences the keys are the characters of the text, with one U+FFFD for
// each ill-formed part, as the UTF-8 scanner of the JSON code counts them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "fuzz_check.h"
#include "prompt/key_reader.h"

namespace crv::fuzz {
namespace {

using prompt::Key;
using prompt::KeyKind;

std::vector<Key> ReadKeys(std::string_view bytes) {
  size_t next = 0;
  bool ended = false;
  prompt::KeyReader reader([&]() -> std::optional<unsigned char> {
    Check(!ended, "the source is not asked again after its end");
    if (next == bytes.size()) {
      ended = true;
      return std::nullopt;
    }
    return static_cast<unsigned char>(bytes[next++]);
  });
  std::vector<Key> keys;
  while (true) {
    const Key key = reader.Next();
    if (key.kind == KeyKind::kEnd) break;
    keys.push_back(key);
    Check(keys.size() <= bytes.size(), "at most one key per byte");
  }
  Check(next == bytes.size(), "every byte is read");
  Check(reader.Next().kind == KeyKind::kEnd, "the end stays the end");
  return keys;
}

std::vector<Key> ExpectedCharacters(std::string_view text) {
  std::vector<Key> keys;
  while (!text.empty()) {
    const base::Utf8Char sequence = base::DecodeUtf8(text);
    const char32_t ch =
        sequence.status == base::Utf8Status::kValid ? sequence.code_point : char32_t{0xFFFD};
    keys.push_back({KeyKind::kChar, ch});
    text.remove_prefix(sequence.length);
  }
  return keys;
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace crv::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<Key> keys = ReadKeys(bytes);
  for (const Key& key : keys) {
    if (key.kind != KeyKind::kChar) continue;
    Check(key.ch <= 0x10FFFF && (key.ch < 0xD800 || key.ch > 0xDFFF), "a Unicode scalar value");
  }
  if (bytes.find('\x1b') == std::string_view::npos) {
    Check(keys == ExpectedCharacters(bytes), "the characters of the text");
  }
  return 0;
}
