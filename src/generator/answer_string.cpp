#include "generator/answer_string.h"

#include <string_view>
#include <utility>

#include "codec/base64.h"

namespace crv::generator {
namespace {

// The decoded output is handed on in pieces of about this size.
constexpr size_t kOutputPiece = size_t{128} << 10;

}  // namespace

AnswerString AnswerString::FromText(std::string text) {
  AnswerString value;
  value.text_ = std::move(text);
  value.has_text_ = true;
  return value;
}

AnswerString AnswerString::FromDecoded(std::shared_ptr<const DecodedContent> decoded) {
  AnswerString value;
  value.decoded_ = std::move(decoded);
  return value;
}

bool AnswerString::InOutput() const { return decoded_ != nullptr && decoded_->in_output; }

bool AnswerString::OutputFailed() const { return InOutput() && decoded_->output_failed; }

Result<void> AnswerString::CheckBase64() const {
  bool well_formed = false;
  uint64_t offset = 0;
  if (decoded_ != nullptr) {
    well_formed = decoded_->well_formed;
    offset = decoded_->offset;
  } else {
    codec::Base64Decoder decoder;
    decoder.Check(text_);
    well_formed = decoder.Finish();
    offset = decoder.Offset();
  }
  if (!well_formed) return Fail("malformed base64 at offset " + std::to_string(offset));
  return {};
}

Result<void> AnswerString::WriteBase64Decoded(GeneratedOutput& out) const {
  codec::Base64Decoder decoder;
  std::string bytes;
  std::string_view text = text_;
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, kOutputPiece);
    text.remove_prefix(piece.size());
    const bool decoding = decoder.Decode(piece, bytes);
    if (!bytes.empty()) {
      if (!out.Write(bytes)) return Fail("cannot write the output");
      bytes.clear();
    }
    if (!decoding) break;
  }
  return {};
}

}  // namespace crv::generator
