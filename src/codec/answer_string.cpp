#include "codec/answer_string.h"

#include <charconv>
#include <cstring>

#include "base/text.h"
#include "codec/base64.h"
#include "codec/json_reader.h"

namespace crv::codec {
namespace {

// String values at least this long (as written) are left in the body.
constexpr size_t kLongLiteral = 4096;
// The decoded output is handed on in pieces of about this size.
constexpr size_t kOutputPiece = size_t{64} << 10;

// A string literal whose opening quote was just read.
struct Literal {
  bool well_formed = false;  // closed, with valid escapes and no control characters
  size_t end = 0;            // the closing quote, when well-formed
  bool has_nul = false;      // holds the escape \u0000
  bool unclosed = false;     // the text ended inside it with no other fault
};

Literal ScanLiteral(std::string_view text, size_t at) {
  Literal literal;
  const size_t size = text.size();
  size_t i = at;
  while (i < size) {
    // The bulk of a long value is plain characters: skip them in one search.
    const char* stop = static_cast<const char*>(std::memchr(text.data() + i, '"', size - i));
    const size_t quote = stop == nullptr ? size : static_cast<size_t>(stop - text.data());
    while (i < quote) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x20) return literal;
      if (c != '\\') {
        ++i;
        continue;
      }
      if (i + 1 >= size) return literal;
      const char escaped = text[i + 1];
      if (escaped == 'u') {
        if (i + 6 > size) return literal;
        for (size_t k = i + 2; k < i + 6; ++k) {
          if (!base::IsHexDigit(text[k])) return literal;
        }
        literal.has_nul |= text.substr(i + 2, 4) == "0000";
        i += 6;
      } else if (std::strchr("\"\\/bfnrt", escaped) != nullptr && escaped != '\0') {
        i += 2;
      } else {
        return literal;
      }
    }
    if (i == quote && quote < size) {
      literal.well_formed = true;
      literal.end = quote;
      return literal;
    }
    // An escape ran over the quote (as in \"): go on after it.
  }
  literal.unclosed = true;
  return literal;
}

// Feeds the characters of a string value to the decoder: either only
// checking them, or decoding them and flushing the bytes to an output
// whenever a piece is full. Characters beyond ASCII are never base64, so they
// are handed on as a byte the decoder refuses.
class Base64Feed {
 public:
  // Decodes into `out`; with none, checks without keeping any bytes.
  explicit Base64Feed(std::ostream* out) : out_(out) {
    if (out_ != nullptr) bytes_.reserve(kOutputPiece + 4096);
  }

  // Feeds the whole value, escaped as in the body or not.
  void FeedValue(std::optional<std::string_view> escaped, std::string_view text) {
    if (escaped) {
      FeedEscaped(*escaped);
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
      // ScanLiteral has checked every escape.
      const char kind = escaped[stop + 1];
      char c;
      i = stop + 2;
      if (kind == 'u') {
        int value = 0;
        for (size_t k = stop + 2; k < stop + 6; ++k)
          value = value * 16 + base::HexValue(escaped[k]);
        c = value < 0x80 ? static_cast<char>(value) : '\xFF';
        i = stop + 6;
      } else {
        static constexpr std::string_view kFrom = "\"\\/bfnrt";
        static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
        c = kTo[kFrom.find(kind)];
      }
      if (!Feed(std::string_view(&c, 1))) return false;
    }
    return true;
  }

  std::ostream* out_;
  Base64Decoder decoder_;
  std::string bytes_;
};

}  // namespace

LiftedJson LiftLongStrings(std::string_view body) {
  LiftedJson skeleton;
  size_t copied = 0;  // body[0, copied) is in the skeleton
  size_t i = 0;
  while (true) {
    const char* quote = static_cast<const char*>(
        i < body.size() ? std::memchr(body.data() + i, '"', body.size() - i) : nullptr);
    if (quote == nullptr) break;
    const size_t open = static_cast<size_t>(quote - body.data());
    const Literal literal = ScanLiteral(body, open + 1);
    if (!literal.well_formed) {
      // The reader fails here if it gets this far. A string that the body
      // cuts off fails as a bare quote does, without copying what follows;
      // any other fault must reach the reader, which words its message.
      skeleton.text.append(
          body.substr(copied, literal.unclosed ? open + 1 - copied : std::string_view::npos));
      return skeleton;
    }
    // Keys are replaced alike: a long or NUL-holding key matches no field
    // either way.
    const std::string_view inside = body.substr(open + 1, literal.end - open - 1);
    if (inside.size() >= kLongLiteral || literal.has_nul) {
      skeleton.text.append(body.substr(copied, open - copied));
      skeleton.text.append("\"\\u0000").append(std::to_string(skeleton.lifted.size())).append("\"");
      skeleton.lifted.push_back(inside);
      copied = literal.end + 1;
    }
    i = literal.end + 1;
  }
  skeleton.text.append(body.substr(copied));
  return skeleton;
}

AnswerString ResolveLifted(std::string text, const LiftedJson& skeleton) {
  if (!text.empty() && text.front() == '\0') {
    size_t index = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 1, end, index);
    if (error == std::errc() && stop == end && index < skeleton.lifted.size()) {
      return AnswerString::FromLiteral(skeleton.lifted[index]);
    }
  }
  return AnswerString::FromText(std::move(text));
}

AnswerString AnswerString::FromText(std::string text) {
  AnswerString value;
  value.text_ = std::move(text);
  return value;
}

AnswerString AnswerString::FromLiteral(std::string_view escaped) {
  AnswerString value;
  value.literal_ = escaped;
  return value;
}

std::string AnswerString::Text() const {
  if (!literal_) return text_;
  std::string quoted;
  quoted.reserve(literal_->size() + 2);
  quoted.append("\"").append(*literal_).append("\"");
  // The literal was checked when the answer was read, so this cannot fail.
  auto value = ParseFirstJsonValue(quoted);
  if (!value) return {};
  return value->GetString("content").value_or(std::string());
}

Result<void> AnswerString::CheckBase64() const {
  Base64Feed feed(nullptr);
  feed.FeedValue(literal_, text_);
  if (!feed.Finished()) return Fail("malformed base64 at offset " + std::to_string(feed.Offset()));
  return {};
}

Result<void> AnswerString::WriteBase64Decoded(std::ostream& out) const {
  Base64Feed feed(&out);
  feed.FeedValue(literal_, text_);
  if (!feed.Flush()) return Fail("cannot write the output");
  return {};
}

}  // namespace crv::codec
