// Base64 in pieces: the text of some bytes is the same wherever the input is
// cut, decodes back to them wherever the text is cut, and decoding or
// checking any text, in pieces cut anywhere, gives the bytes, verdict and
// offset that the rules taken one character at a time give.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base64_rules.h"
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
  uint64_t offset = 0;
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
  decoded.offset = decoder.Offset();
  return decoded;
}

// The checking pass, as a scanner of string values makes it: each piece's
// run of alphabet characters first, then the rest.
Decoded CheckInPieces(const std::vector<std::string_view>& pieces) {
  Decoded checked;
  codec::Base64Decoder decoder;
  for (std::string_view piece : pieces) {
    const size_t run = decoder.CheckRun(piece);
    Check(run <= piece.size(), "a run within its piece");
    checked.ok_so_far = decoder.Check(piece.substr(run)) && checked.ok_so_far;
  }
  checked.finished = decoder.Finish();
  checked.offset = decoder.Offset();
  return checked;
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
  const fuzz::RuleDecoded rules = fuzz::DecodeByRules(input);
  for (const fuzz::Decoded* decoded : {&at_once, &in_pieces}) {
    Check(decoded->bytes == rules.bytes, "the bytes the rules give");
    Check(decoded->ok_so_far == !rules.malformed, "malformed where the rules say");
    Check(decoded->finished == rules.finished, "finished where the rules say");
    Check(decoded->offset == rules.offset, "the offset the rules give");
  }
  const fuzz::Decoded checked = fuzz::CheckInPieces(fuzz::Cut(input, choices));
  Check(checked.ok_so_far == !rules.malformed, "checked malformed where the rules say");
  Check(checked.finished == rules.finished, "checked finished where the rules say");
  Check(checked.offset == rules.offset, "checked to the offset the rules give");

  // Long runs of the alphabet broken by one character (a line break, a pad,
  // a fault) somewhere: the block-at-a-time paths meet the rules mid-run.
  std::string broken = whole + whole;
  broken.insert(choices.ConsumeIntegralInRange<size_t>(0, broken.size()), 1,
                choices.ConsumeIntegral<char>());
  const fuzz::RuleDecoded broken_rules = fuzz::DecodeByRules(broken);
  const fuzz::Decoded broken_decoded = fuzz::DecodeInPieces(fuzz::Cut(broken, choices));
  Check(broken_decoded.bytes == broken_rules.bytes, "broken run: the bytes the rules give");
  Check(broken_decoded.offset == broken_rules.offset, "broken run: the offset the rules give");
  Check(broken_decoded.finished == broken_rules.finished, "broken run: finished as the rules say");
  const fuzz::Decoded broken_checked = fuzz::CheckInPieces(fuzz::Cut(broken, choices));
  Check(broken_checked.offset == broken_rules.offset, "broken run: checked to the rules' offset");
  Check(broken_checked.finished == broken_rules.finished, "broken run: checked as the rules say");
  // A run many blocks long made of the input's bytes read as characters of
  // the alphabet, with a few characters of the fuzzer's choice put in
  // anywhere: the many-blocks-at-a-time decode meets them at every place of
  // a block, and hands over to the rules there.
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string run(64 + input.size(), 'A');
  for (size_t i = 0; i < input.size(); ++i) run[64 + i] = kAlphabet[input[i] & 63];
  for (int k = choices.ConsumeIntegralInRange<int>(0, 3); k > 0; --k) {
    run.insert(choices.ConsumeIntegralInRange<size_t>(0, run.size()), 1,
               choices.ConsumeIntegral<char>());
  }
  const fuzz::RuleDecoded run_rules = fuzz::DecodeByRules(run);
  const fuzz::Decoded run_decoded = fuzz::DecodeInPieces(fuzz::Cut(run, choices));
  Check(run_decoded.bytes == run_rules.bytes, "long run: the bytes the rules give");
  Check(run_decoded.offset == run_rules.offset, "long run: the offset the rules give");
  Check(run_decoded.finished == run_rules.finished, "long run: finished as the rules say");
  const fuzz::Decoded run_whole = fuzz::DecodeInPieces({run});
  Check(run_whole.bytes == run_rules.bytes, "long run at once: the bytes the rules give");
  Check(run_whole.offset == run_rules.offset, "long run at once: the offset the rules give");
  if (at_once.finished) {
    Check(at_once.bytes.size() * 4 <= input.size() * 3, "three bytes at most per four characters");
  }
  return 0;
}
