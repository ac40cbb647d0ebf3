#include "cli/quote.h"

#include <cstdint>

#include "base/utf8.h"

namespace crv::cli {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at text[pos]; sets `width` to the bytes consumed.
// An ill-formed sequence yields kInvalid and a width of 1, so that each of
// its bytes is shown on its own.
char32_t DecodeAt(std::string_view text, size_t pos, size_t& width) {
  const base::Utf8Char decoded = base::DecodeUtf8(text.substr(pos));
  if (decoded.status != base::Utf8Status::kValid) {
    width = 1;
    return kInvalid;
  }
  width = decoded.length;
  return decoded.code_point;
}

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII
// blank. Outside ASCII the exceptions listed are the control, format,
// separator and private-use ranges a terminal would show invisibly or not
// at all; other code points count as printable.
bool IsPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kHidden[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
      {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
      {0x110BD, 0x110BD}, {0x1D173, 0x1D17A}, {0xE0001, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  for (const Range& range : kHidden) {
    if (c >= range.first && c <= range.last) return false;
  }
  return true;
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Appends one code point escaped for a literal delimited by `quote`.
void AppendEscaped(std::string& out, char32_t c, char quote) {
  if (c == static_cast<char32_t>(quote) || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  if (IsPrintable(c)) {
    base::AppendUtf8(out, c);
    return;
  }
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x80) {
    out += "\\x";
    AppendHex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    AppendHex(out, c, 4);
  } else {
    out += "\\U";
    AppendHex(out, c, 8);
  }
}

bool CanBacktick(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t width;
    char32_t c = DecodeAt(text, pos, width);
    pos += width;
    if (c == kInvalid || c == 0xFEFF) return false;
    if ((c < 0x20 && c != '\t') || c == '`' || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    size_t width;
    char32_t c = DecodeAt(text, pos, width);
    if (c == kInvalid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[pos]), 2);
    } else {
      AppendEscaped(out, c, '"');
    }
    pos += width;
  }
  out += '"';
  return out;
}

std::string QuoteByte(unsigned char byte) {
  std::string out = "'";
  if (byte < 0x80) {
    AppendEscaped(out, byte, '\'');
  } else {
    out += "\\x";
    AppendHex(out, byte, 2);
  }
  out += '\'';
  return out;
}

std::string QuoteBackticked(std::string_view text) {
  if (!CanBacktick(text)) return Quote(text);
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

std::string QuoteBacktickedList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += QuoteBackticked(words[i]);
  }
  out += ']';
  return out;
}

std::string PlainList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  out += ']';
  return out;
}

}  // namespace crv::cli
