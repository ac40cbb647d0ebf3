// Writes JSON text in the program's exact form: "<", ">", "&", U+2028 and
// U+2029 escaped as \u003c, \u003e, \u0026, \u2028, \u2029; \n \r \t; other
// control characters as \u00xx (lower-case hex); every invalid UTF-8 sequence
// as \ufffd; everything else as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crv::codec {

// Appends `text` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view text);

// Builds compact JSON (no white space between tokens); commas are placed
// automatically. Members are written in the order they are given.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Uint(uint64_t value);
  // Shortest decimal form; no exponent for magnitudes in [1e-6, 1e21).
  JsonWriter& Double(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A value that is already JSON text.
  JsonWriter& Raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_in_level_;
  bool after_key_ = false;
};

// Re-indents compact JSON into the stored-file form: two blanks per level,
// "\n" line breaks, "[]" and "{}" for empty containers, no final line break.
std::string IndentJson(std::string_view compact);

}  // namespace crv::codec
