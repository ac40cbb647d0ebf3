// Base64 in pieces: the text of some bytes is the same wherever the input is
// cut, decodes back to them wherever the text is cut, and decoding any text
// gives the same bytes and verdict in pieces as in one go.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "fuzz_check.h"

namespace crv::fuzz {
namespace {

// Cuts `text` into pieces whose sizes the fuzzer picks; empty pieces too.
std::vector<std::string_view> Cut(std::string_view text, FuzzedDataProvider& choices) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const size_t size = choices.ConsumeIntegralInRange<size_t>(0, text.size());
    pieces.push_back(text.substr(0, size));
    text.remove_prefix(size);
    if (choices.remaining_bytes() == 0) break;
  }
  pieces.push_back(text);
  return pieces;
}

struct Decoded {
  std::string bytes;
  bool ok_so_far = true;
  bool finished = false;
};

Decoded DecodeInPieces(const std::vector<std::string_view>& pieces) {
  Decoded decoded;
  codec::Base64Decoder decoder;
  for (std::string_view piece : pieces) {
    const size_t before = decoded.bytes.size();
    const bool ok = decoder.Decode(piece, decoded.bytes);
    if (!decoded.ok_so_far) {
      Check(!ok, "a malformed text stays malformed");
      Check(decoded.bytes.size() == before, "nothing is appended after a fault");
    }
    decoded.ok_so_far = decoded.ok_so_far && ok;
  }
  decoded.finished = decoder.Finish();
  return decoded;
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace crv;
  using fuzz::Check;
  FuzzedDataProvider choices(data, size);
  const std::string input = choices.ConsumeRandomLengthString(size);

  // Encoding.
  const std::string whole = codec::EncodeBase64(input);
  Check(whole.size() == codec::Base64Encoder::EncodedSize(input.size()), "encoded size");
  std::string pieced;
  codec::Base64Encoder encoder(pieced);
  for (std::string_view piece : fuzz::Cut(input, choices)) encoder.Write(piece);
  encoder.Finish();
  encoder.Write("ignored after Finish");
  Check(pieced == whole, "encoding does not depend on the cuts");

  const fuzz::Decoded back = fuzz::DecodeInPieces(fuzz::Cut(whole, choices));
  Check(back.ok_so_far && back.finished, "encoded text decodes");
  Check(back.bytes == input, "decoding gives the bytes back");

  // Decoding arbitrary text.
  const fuzz::Decoded at_once = fuzz::DecodeInPieces({input});
  const fuzz::Decoded in_pieces = fuzz::DecodeInPieces(fuzz::Cut(input, choices));
  Check(in_pieces.bytes == at_once.bytes, "decoded bytes do not depend on the cuts");
  Check(in_pieces.ok_so_far == at_once.ok_so_far, "malformed wherever cut");
  Check(in_pieces.finished == at_once.finished, "finished wherever cut");
  if (at_once.finished) {
    Check(at_once.bytes.size() * 4 <= input.size() * 3, "three bytes at most per four characters");
  }
  return 0;
}
