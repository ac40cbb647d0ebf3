#include "generator/answer_string.h"

#include <charconv>
#include <cstring>

#include "base/text.h"
#include "codec/base64.h"
#include "codec/json_reader.h"

namespace crv::generator {
namespace {

// The decoded output is handed on in pieces of about this size.
constexpr size_t kOutputPiece = size_t{64} << 10;

// Feeds the characters of a string value to the decoder: either only
// checking them, or decoding them and flushing the bytes to an output
// whenever a piece is full. Characters beyond ASCII are never base64, so they
// are handed on as a byte the decoder refuses.
class Base64Feed {
 public:
  // Decodes into `out`; with none, checks without keeping any bytes.
  explicit Base64Feed(std::ostream* out) : out_(out) {
    if (out_ != nullptr) bytes_.reserve(2 * kOutputPiece);
  }

  // Feeds the whole value, escaped as in the body or not.
  void FeedValue(const std::optional<LiftedString>& literal, std::string_view text) {
    if (literal && !literal->plain) {
      FeedEscaped(literal->escaped);
    } else if (literal) {
      Feed(literal->escaped);
    } else {
      Feed(text);
    }
  }

  // True when the value was well-formed base64 to its end.
  bool Finished() const { return decoder_.Finish(); }
  uint64_t Offset() const { return decoder_.Offset(); }

  // Writes what is left; false when the output failed.
  bool Flush(bool now = true) {
    if (out_ == nullptr) return true;
    if (now && !bytes_.empty()) {
      out_->write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
      bytes_.clear();
    }
    return static_cast<bool>(*out_);
  }

 private:
  // False once the decoder stopped or the output failed.
  bool Feed(std::string_view text) {
    while (!text.empty()) {
      const std::string_view piece = text.substr(0, kOutputPiece);
      text.remove_prefix(piece.size());
      if (out_ == nullptr) {
        if (!decoder_.Check(piece)) return false;
        continue;
      }
      const bool decoding = decoder_.Decode(piece, bytes_);
      if (!Flush(bytes_.size() >= kOutputPiece)) return false;
      if (!decoding) return false;
    }
    return true;
  }

  bool FeedEscaped(std::string_view escaped) {
    size_t i = 0;
    while (i < escaped.size()) {
      const char* slash =
          static_cast<const char*>(std::memchr(escaped.data() + i, '\\', escaped.size() - i));
      const size_t stop =
          slash == nullptr ? escaped.size() : static_cast<size_t>(slash - escaped.data());
      if (!Feed(escaped.substr(i, stop - i))) return false;
      if (stop == escaped.size()) break;
      // The scan of the body has checked every escape.
      const char kind = escaped[stop + 1];
      int unit = 0;
      i = stop + 2;
      if (kind == 'u') {
        for (size_t k = stop + 2; k < stop + 6; ++k) unit = unit * 16 + base::HexValue(escaped[k]);
        i = stop + 6;
      }
      const char c = Base64CharOfEscape(kind, unit);
      if (!Feed(std::string_view(&c, 1))) return false;
    }
    return true;
  }

  std::ostream* out_;
  codec::Base64Decoder decoder_;
  std::string bytes_;
};

}  // namespace

char Base64CharOfEscape(char kind, int unit) {
  if (kind == 'u') return unit < 0x80 ? static_cast<char>(unit) : '\xFF';
  static constexpr std::string_view kFrom = "\"\\/bfnrt";
  static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
  const size_t at = kFrom.find(kind);
  return at == std::string_view::npos ? '\xFF' : kTo[at];
}

AnswerString ResolveLifted(std::string text, const LiftedJson& lifted) {
  if (!text.empty() && text.front() == '\0') {
    size_t index = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 1, end, index);
    if (error == std::errc() && stop == end && index < lifted.lifted.size()) {
      return AnswerString::FromLiteral(lifted.lifted[index]);
    }
  }
  return AnswerString::FromText(std::move(text));
}

AnswerString AnswerString::FromText(std::string text) {
  AnswerString value;
  value.text_ = std::move(text);
  return value;
}

AnswerString AnswerString::FromLiteral(LiftedString literal) {
  AnswerString value;
  value.literal_ = literal;
  return value;
}

std::string AnswerString::Text() const {
  if (!literal_) return text_;
  std::string quoted;
  quoted.reserve(literal_->escaped.size() + 2);
  quoted.append("\"").append(literal_->escaped).append("\"");
  // The literal was checked when the answer was read, so this cannot fail.
  auto value = codec::ParseFirstJsonValue(quoted);
  if (!value) return {};
  return value->GetString("content").value_or(std::string());
}

Result<void> AnswerString::CheckBase64() const {
  Base64Verdict verdict;
  if (literal_ && literal_->base64) {
    verdict = *literal_->base64;
  } else {
    Base64Feed feed(nullptr);
    feed.FeedValue(literal_, text_);
    verdict = {feed.Finished(), feed.Offset()};
  }
  if (!verdict.well_formed) {
    return Fail("malformed base64 at offset " + std::to_string(verdict.offset));
  }
  return {};
}

Result<void> AnswerString::WriteBase64Decoded(std::ostream& out) const {
  Base64Feed feed(&out);
  feed.FeedValue(literal_, text_);
  if (!feed.Flush()) return Fail("cannot write the output");
  return {};
}

}  // namespace crv::generator
