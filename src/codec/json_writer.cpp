/*
 * Builds JSON text by appending to one string, and lays out finished JSON text with line breaks
 * and indents. Before a key or value is written, BeforeValue decides whether a comma is due, from
 * a stack with one flag per open container and a flag set by a key that awaits its value. The
 * writer does not check the order of calls: the caller must give each member a key and then one
 * value, and close what it opens. IndentJson is separate and works on text alone, following
 * nesting depth and copying strings whole.
 */
#include "codec/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "base/utf8.h"

namespace crv::codec {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes exactly four hex digits, highest first: 0x3c gives 003c. Bits above the lowest sixteen
// would be dropped, so callers pass only code points up to 0xFFFF.
void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(code >> shift) & 0xF]);
}

// The shortest digits that read back as `value`, written without exponent for
// magnitudes in [1e-6, 1e21) and as d.ddde±x otherwise.
std::string FormatShortest(double value) {
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return "null";
  std::string scientific(buffer, end);
  // For 3200.5 the text is "3.2005e+03", so `e` is 6 and the exponent is read from "+03" as 3.
  const size_t e = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(e + 1));
  const double magnitude = std::fabs(value);
  // Zero is kept out of this branch because it lies below 1e-6 and would come out with an
  // exponent; it goes on to the plain form as "0" or "-0".
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // A negative exponent takes as few digits as it needs ("1e-7").
    if (scientific[e + 1] == '-' && scientific[e + 2] == '0') scientific.erase(e + 2, 1);
    return scientific;
  }
  std::string out;
  size_t first = 0;
  if (scientific[0] == '-') {
    out.push_back('-');
    first = 1;
  }
  std::string digits;
  for (size_t i = first; i < e; ++i) {
    if (scientific[i] != '.') digits.push_back(scientific[i]);
  }
  // The digits start after the point: 1.5e-6 has digits "15" and exponent -6, so five zeros go in
  // between, giving 0.0000015.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
    // All digits lie before the point, and zeros fill the missing places: 1e20 has the single
    // digit "1" and needs 21, so twenty zeros follow.
    out += digits;
    out.append(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    // The point falls inside the digits: for 3200.5 they are "32005" with exponent 3, so four go
    // before it and "5" after.
    out += digits.substr(0, static_cast<size_t>(exponent) + 1);
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(exponent) + 1);
  }
  return out;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the ASCII test below
    // without this cast.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            AppendUnicodeEscape(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const base::Utf8Char decoded = base::DecodeUtf8(text.substr(i));
    if (decoded.status != base::Utf8Status::kValid) {
      out += "\\ufffd";
    } else if (decoded.code_point == 0x2028 || decoded.code_point == 0x2029) {
      // They end lines in some script parsers.
      AppendUnicodeEscape(out, decoded.code_point);
    } else {
      out.append(text.substr(i, decoded.length));
    }
    i += decoded.length;
  }
  out.push_back('"');
}

// A value after a key needs no comma, as the key has already settled it. For two members, the
// first key finds true and clears it, its value only resets after_key_, and the second key finds
// false and writes the comma.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_in_level_.empty()) return;
  if (!first_in_level_.back()) out_.push_back(',');
  first_in_level_.back() = false;
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  // Pushed after BeforeValue, which must see the flag of the enclosing container and not the new
  // one.
  first_in_level_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_.push_back('}');
  // The enclosing container's flag was cleared when this object began, so whatever follows gets
  // its comma.
  if (!first_in_level_.empty()) first_in_level_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  first_in_level_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_.push_back(']');
  if (!first_in_level_.empty()) first_in_level_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendJsonString(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Double(double value) {
  BeforeValue();
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  out_ += FormatShortest(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

// The text goes in unchecked and unescaped. It must be one complete value, or the commas around it
// no longer fit.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  out_.append(json);
  return *this;
}

std::string IndentJson(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  size_t depth = 0;
  // Indents by the depth at the moment of the call, so the depth is changed first: raised before
  // the first element, lowered before a closing bracket.
  const auto new_line = [&] {
    out.push_back('\n');
    out.append(depth * 2, ' ');
  };
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto next_token = [&](size_t from) {
    while (from < compact.size() && is_blank(compact[from])) ++from;
    return from;
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        // Copy the string whole; its escapes keep any quote inside it.
        size_t end = i + 1;
        while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
        // In a string that is never closed, `end` runs to the size or one past it; this brings it
        // back to the last character.
        end = std::min(end, compact.size() - 1);
        out.append(compact.substr(i, end - i + 1));
        i = end;
        break;
      }
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        const size_t next = next_token(i + 1);
        out.push_back(c);
        if (next < compact.size() && compact[next] == close) {
          out.push_back(close);
          // Moves onto the closing bracket, which the loop then steps over, so it neither lowers
          // the depth nor starts a line.
          i = next;
        } else {
          ++depth;
          new_line();
        }
        break;
      }
      case '}':
      case ']':
        // The depth is unsigned, so lowering it at zero would wrap to a huge indent.
        if (depth > 0) --depth;
        new_line();
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        new_line();
        break;
      case ':':
        out += ": ";
        break;
      default:
        if (!is_blank(c)) out.push_back(c);
    }
  }
  return out;
}

}  // namespace crv::codec
