#include "generator/answer_string.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "codec/base64.h"
#include "codec/json_tokenizer.h"

namespace crv::generator {
namespace {

// The decoded output is handed on in pieces of about this size.
constexpr size_t kOutputPiece = size_t{128} << 10;

// Feeds the characters of a string value to the decoder: either only
// checking them, or decoding them and flushing the bytes to an output
// whenever a piece is full. Characters beyond ASCII are never base64, so they
// are handed on as a byte the decoder refuses.
class Base64Feed {
 public:
  // Decodes into `out`; with none, checks without keeping any bytes.
  explicit Base64Feed(GeneratedOutput* out) : out_(out) {
    if (out_ != nullptr) bytes_.reserve(2 * kOutputPiece);
  }

  // Feeds the whole value, escaped as in the answer or not.
  void FeedValue(const LiftedString* lifted, std::string_view text) {
    if (lifted && !lifted->plain) {
      FeedEscaped(lifted->escaped);
    } else if (lifted) {
      Feed(lifted->escaped);
    } else {
      Feed(text);
    }
  }

  // True when the value was well-formed base64 to its end.
  bool Finished() const { return decoder_.Finish(); }
  uint64_t Offset() const { return decoder_.Offset(); }

  // Writes what is left; false when the output failed.
  bool Flush(bool now = true) {
    if (out_ == nullptr || failed_) return !failed_;
    if (now && !bytes_.empty()) {
      failed_ = !out_->Write(bytes_);
      bytes_.clear();
    }
    return !failed_;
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
      // The scan of the answer has checked every escape.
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

  GeneratedOutput* out_;
  codec::Base64Decoder decoder_;
  std::string bytes_;
  bool failed_ = false;
};

}  // namespace

char Base64CharOfEscape(char kind, int unit) {
  if (kind == 'u') return unit < 0x80 ? static_cast<char>(unit) : '\xFF';
  static constexpr std::string_view kFrom = "\"\\/bfnrt";
  static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
  const size_t at = kFrom.find(kind);
  return at == std::string_view::npos ? '\xFF' : kTo[at];
}

std::optional<std::string> AsciiText(std::string_view escaped) {
  std::string text;
  text.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '\\' && i + 1 < escaped.size()) {
      const char kind = escaped[++i];
      if (kind == 'u') {
        if (i + 4 >= escaped.size()) return std::nullopt;
        int unit = 0;
        for (size_t k = i + 1; k <= i + 4; ++k) {
          const int digit = base::HexValue(escaped[k]);
          if (digit < 0) return std::nullopt;
          unit = unit * 16 + digit;
        }
        i += 4;
        if (unit == 0 || unit >= 0x80) return std::nullopt;
        c = static_cast<char>(unit);
      } else {
        c = Base64CharOfEscape(kind, 0);
      }
    }
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    text.push_back(c);
  }
  return text;
}

AnswerString ResolveLifted(std::string text, const std::vector<LiftedString>& lifted) {
  if (!text.empty() && text.front() == '\0') {
    size_t index = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 1, end, index);
    if (error == std::errc() && stop == end && index < lifted.size()) {
      return AnswerString::FromLifted(lifted[index]);
    }
  }
  return AnswerString::FromText(std::move(text));
}

AnswerString AnswerString::FromText(std::string text) {
  AnswerString value;
  value.text_ = std::move(text);
  return value;
}

AnswerString AnswerString::FromLifted(const LiftedString& lifted) {
  AnswerString value;
  value.lifted_ = &lifted;
  return value;
}

bool AnswerString::HasText() const {
  return lifted_ == nullptr || lifted_->held == LiftedString::Held::kText;
}

bool AnswerString::InOutput() const {
  return lifted_ != nullptr && lifted_->held == LiftedString::Held::kDecoded && lifted_->in_output;
}

bool AnswerString::OutputFailed() const { return InOutput() && lifted_->output_failed; }

std::string AnswerString::Text() const {
  if (lifted_ == nullptr) return text_;
  if (!HasText()) return {};
  std::string quoted;
  quoted.reserve(lifted_->escaped.size() + 2);
  quoted.append("\"").append(lifted_->escaped).append("\"");
  // The string was checked when the answer was read, so this cannot fail.
  struct Text : codec::JsonEvents {
    void BeginObject() override {}
    void EndObject() override {}
    void BeginArray() override {}
    void EndArray() override {}
    void BeginString(bool) override {}
    void StringPiece(std::string_view piece) override { text.append(piece); }
    void EndString() override {}
    void Number(const codec::JsonNumber&) override {}
    void Bool(bool) override {}
    void Null() override {}
    std::string text;
  } text;
  codec::JsonTokenizer tokenizer(text, codec::JsonEnding::kFirstValue);
  tokenizer.Feed(quoted);
  if (!tokenizer.Finish()) return {};
  return std::move(text.text);
}

Result<void> AnswerString::CheckBase64() const {
  Base64Verdict verdict;
  if (lifted_ != nullptr && lifted_->base64) {
    verdict = *lifted_->base64;
  } else {
    Base64Feed feed(nullptr);
    feed.FeedValue(lifted_, text_);
    verdict = {feed.Finished(), feed.Offset()};
  }
  if (!verdict.well_formed) {
    return Fail("malformed base64 at offset " + std::to_string(verdict.offset));
  }
  return {};
}

Result<void> AnswerString::WriteBase64Decoded(GeneratedOutput& out) const {
  Base64Feed feed(&out);
  feed.FeedValue(lifted_, text_);
  if (!feed.Flush()) return Fail("cannot write the output");
  return {};
}

}  // namespace crv::generator
