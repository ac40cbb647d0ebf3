#include "codec/json_reader.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"

namespace crv::codec {
namespace {

using nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kJsonBlanks = " \t\n\r";

// Collects the parser's events into a JsonValue tree.
class TreeBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return Add(JsonValue()); }
  bool boolean(bool value) { return Add(JsonValue::FromBool(value)); }
  bool number_integer(number_integer_t value) { return Add(JsonValue::FromInt64(value)); }
  bool number_unsigned(number_unsigned_t value) { return Add(JsonValue::FromUint64(value)); }
  bool number_float(number_float_t value, const string_t& /*text*/) {
    return Add(JsonValue::FromDouble(value));
  }
  bool string(string_t& value) { return Add(JsonValue::FromString(std::move(value))); }
  bool binary(binary_t& /*value*/) { return false; }  // not produced by JSON text
  bool start_object(std::size_t /*size*/) { return Open(JsonValue::EmptyObject()); }
  bool key(string_t& key) {
    open_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t /*size*/) { return Open(JsonValue::EmptyArray()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    // The lexer has read past the last byte when the text ended inside the
    // value; a number too large for a double is reported at the same place.
    cut_off_ = error.id == 101 && position > input_size_;
    error_text_ = error.what();
    return false;
  }

  explicit TreeBuilder(size_t input_size) : input_size_(input_size) {}

  bool too_deep() const { return too_deep_; }
  bool cut_off() const { return cut_off_; }
  const std::string& error_text() const { return error_text_; }
  JsonValue TakeRoot() { return std::move(root_); }

 private:
  struct OpenContainer {
    JsonValue container;
    std::string key;  // the pending member's key while inside an object
  };

  bool Add(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().container.kind() == JsonValue::Kind::kObject) {
      open_.back().container.AddMember(std::move(open_.back().key), std::move(value));
    } else {
      open_.back().container.Append(std::move(value));
    }
    return true;
  }

  bool Open(JsonValue container) {
    if (open_.size() >= kMaxJsonDepth) {
      too_deep_ = true;
      return false;
    }
    open_.push_back({std::move(container), {}});
    return true;
  }

  bool Close() {
    JsonValue done = std::move(open_.back().container);
    open_.pop_back();
    return Add(std::move(done));
  }

  std::vector<OpenContainer> open_;
  JsonValue root_;
  size_t input_size_;
  bool too_deep_ = false;
  bool cut_off_ = false;
  std::string error_text_;
};

// What the parser names as the token it expected, ending its messages.
bool IsTokenName(std::string_view text) {
  static constexpr std::string_view kNames[] = {"<uninitialized>",
                                                "true literal",
                                                "false literal",
                                                "null literal",
                                                "string literal",
                                                "number literal",
                                                "'['",
                                                "'{'",
                                                "']'",
                                                "'}'",
                                                "':'",
                                                "','",
                                                "<parse error>",
                                                "end of input",
                                                "'[', '{', or a literal",
                                                "unknown token"};
  return std::ranges::find(kNames, text) != std::end(kNames);
}

// The parser's message without its "[json.exception...] parse error at line
// 1, column 5: " preamble and without the echo of the last token read, which
// can be long and is not ours to show (an answer may carry anything).
std::string SyntaxReason(const std::string& text) {
  std::string reason = text;
  if (const size_t tag = reason.find("] "); tag != std::string::npos) reason.erase(0, tag + 2);
  if (const size_t column = reason.find("column "); column != std::string::npos) {
    if (const size_t colon = reason.find(": ", column); colon != std::string::npos) {
      reason.erase(0, colon + 2);
    }
  }
  if (const size_t echo = reason.find("; last read: '"); echo != std::string::npos) {
    // The echo may hold "'; expected" itself: only a token name after it
    // that ends the message is the parser's own.
    const size_t expected = reason.rfind("'; expected ");
    if (expected != std::string::npos && expected > echo &&
        IsTokenName(std::string_view(reason).substr(expected + 12))) {
      reason.erase(echo, expected + 1 - echo);
    } else {
      reason.erase(echo);
    }
  }
  return reason;
}

// The value of the escape "\\uXXXX" at `at`, or -1 when there is none.
int EscapedCodeUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = base::HexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// `text` with each escaped surrogate inside a string that is not part of a
// high-low pair rewritten as "\\ufffd" (same length, so nothing else moves);
// nullopt when there is none.
std::optional<std::string> WithoutLoneSurrogateEscapes(std::string_view text) {
  std::optional<std::string> fixed;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const int unit = EscapedCodeUnit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;  // skips the escaped character, which may be a quote
      continue;
    }
    const int next = EscapedCodeUnit(text, i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      i += 11;
      continue;
    }
    if (!fixed) fixed.emplace(text);
    fixed->replace(i, 6, "\\ufffd");
    i += 5;
  }
  return fixed;
}

enum class Mode { kDocument, kFirstValue };

Result<JsonValue> Parse(std::string_view text, Mode mode) {
  if (text.starts_with(kByteOrderMark)) {
    return Fail("invalid JSON: text begins with a UTF-8 byte-order mark");
  }
  if (base::TrimLeft(text, kJsonBlanks).empty()) {
    return Fail(mode == Mode::kFirstValue ? "EOF" : "unexpected end of JSON input");
  }
  // Ill-formed UTF-8 inside strings reads as U+FFFD; outside strings any
  // byte above 0x7F is a syntax error either way.
  std::string repaired;
  if (!base::IsValidUtf8(text)) {
    repaired = base::RepairUtf8(text);
    text = repaired;
  }
  // Likewise an escaped surrogate without its partner (some encoders write
  // broken text that way) reads as U+FFFD instead of failing the whole read.
  if (auto fixed = WithoutLoneSurrogateEscapes(text)) {
    repaired = std::move(*fixed);
    text = repaired;
  }
  TreeBuilder builder(text.size());
  bool parsed = false;
  try {
    parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                             /*strict=*/mode == Mode::kDocument);
  } catch (const json::exception& error) {
    return Fail(std::string("invalid JSON: ") + SyntaxReason(error.what()));
  }
  if (parsed) return builder.TakeRoot();
  if (builder.too_deep()) return Fail("invalid JSON: nested too deeply");
  if (builder.cut_off()) {
    return Fail(mode == Mode::kFirstValue ? "unexpected EOF" : "unexpected end of JSON input");
  }
  return Fail("invalid JSON: " + SyntaxReason(builder.error_text()));
}

std::string Quote(std::string_view what) {
  std::string quoted;
  quoted.reserve(what.size() + 2);
  quoted.push_back('"');
  quoted.append(what);
  quoted.push_back('"');
  return quoted;
}

}  // namespace

JsonValue JsonValue::FromBool(bool value) {
  JsonValue v;
  v.kind_ = Kind::kBool;
  v.bool_ = value;
  return v;
}

JsonValue JsonValue::FromInt64(int64_t value) {
  JsonValue v;
  v.kind_ = Kind::kNumber;
  v.number_form_ = NumberForm::kInt;
  v.int_ = value;
  return v;
}

JsonValue JsonValue::FromUint64(uint64_t value) {
  JsonValue v;
  v.kind_ = Kind::kNumber;
  v.number_form_ = NumberForm::kUint;
  v.uint_ = value;
  return v;
}

JsonValue JsonValue::FromDouble(double value) {
  JsonValue v;
  v.kind_ = Kind::kNumber;
  v.number_form_ = NumberForm::kDouble;
  v.double_ = value;
  return v;
}

JsonValue JsonValue::FromString(std::string value) {
  JsonValue v;
  v.kind_ = Kind::kString;
  v.string_ = std::move(value);
  return v;
}

JsonValue JsonValue::EmptyArray() {
  JsonValue v;
  v.kind_ = Kind::kArray;
  return v;
}

JsonValue JsonValue::EmptyObject() {
  JsonValue v;
  v.kind_ = Kind::kObject;
  return v;
}

void JsonValue::Append(JsonValue element) { elements_.push_back(std::move(element)); }

void JsonValue::AddMember(std::string key, JsonValue value) {
  members_.push_back({std::move(key), std::move(value)});
}

std::string JsonValue::TypeName() const {
  switch (kind_) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

std::unexpected<Error> JsonValue::TypeError(std::string_view what, std::string_view wanted) const {
  return Fail("cannot read JSON " + TypeName() + " as " + std::string(wanted) + " for " +
              Quote(what));
}

Result<bool> JsonValue::GetBool(std::string_view what) const {
  if (kind_ != Kind::kBool) return TypeError(what, "bool");
  return bool_;
}

Result<int64_t> JsonValue::GetInt64(std::string_view what) const {
  if (kind_ != Kind::kNumber) return TypeError(what, "integer");
  if (number_form_ == NumberForm::kInt) return int_;
  if (number_form_ == NumberForm::kUint &&
      uint_ <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(uint_);
  }
  return Fail("JSON number for " + Quote(what) + " is not a 64-bit integer");
}

Result<uint64_t> JsonValue::GetUint64(std::string_view what) const {
  if (kind_ != Kind::kNumber) return TypeError(what, "integer");
  if (number_form_ == NumberForm::kUint) return uint_;
  if (number_form_ == NumberForm::kInt && int_ >= 0) return static_cast<uint64_t>(int_);
  return Fail("JSON number for " + Quote(what) + " is not an unsigned 64-bit integer");
}

Result<double> JsonValue::GetDouble(std::string_view what) const {
  if (kind_ != Kind::kNumber) return TypeError(what, "number");
  switch (number_form_) {
    case NumberForm::kInt:
      return static_cast<double>(int_);
    case NumberForm::kUint:
      return static_cast<double>(uint_);
    case NumberForm::kDouble:
      return double_;
  }
  return double_;
}

Result<std::string> JsonValue::GetString(std::string_view what) const {
  if (kind_ != Kind::kString) return TypeError(what, "string");
  return string_;
}

Result<const std::vector<JsonValue>*> JsonValue::GetArray(std::string_view what) const {
  if (kind_ != Kind::kArray) return TypeError(what, "array");
  return &elements_;
}

Result<JsonValue> ParseJsonDocument(std::string_view text) { return Parse(text, Mode::kDocument); }

Result<JsonValue> ParseFirstJsonValue(std::string_view text) {
  return Parse(text, Mode::kFirstValue);
}

const JsonValue* FindMember(const JsonValue& object, std::string_view key) {
  const JsonValue* found = nullptr;
  for (const JsonMember& member : object.members()) {
    if (!member.value.IsNull() && base::EqualsIgnoringCase(member.key, key)) found = &member.value;
  }
  return found;
}

ObjectReader& ObjectReader::Field(std::string key, ReadField read) {
  fields_.push_back({std::move(key), std::move(read)});
  return *this;
}

ObjectReader& ObjectReader::String(std::string key, std::string& field) {
  std::string name = key;
  return Field(std::move(key), [&field, name](const JsonValue& value) -> Result<void> {
    auto text = value.GetString(name);
    if (!text) return std::unexpected(text.error());
    field = std::move(*text);
    return {};
  });
}

ObjectReader& ObjectReader::Int64(std::string key, int64_t& field) {
  std::string name = key;
  return Field(std::move(key), [&field, name](const JsonValue& value) -> Result<void> {
    auto number = value.GetInt64(name);
    if (!number) return std::unexpected(number.error());
    field = *number;
    return {};
  });
}

ObjectReader& ObjectReader::Bool(std::string key, bool& field) {
  std::string name = key;
  return Field(std::move(key), [&field, name](const JsonValue& value) -> Result<void> {
    auto flag = value.GetBool(name);
    if (!flag) return std::unexpected(flag.error());
    field = *flag;
    return {};
  });
}

const ObjectReader::Entry* ObjectReader::Match(std::string_view key) const {
  for (const Entry& entry : fields_) {
    if (entry.key == key) return &entry;
  }
  for (const Entry& entry : fields_) {
    if (base::EqualsIgnoringCase(entry.key, key)) return &entry;
  }
  return nullptr;
}

Result<void> ObjectReader::Read(const JsonValue& value, std::string_view what) const {
  if (value.IsNull()) return {};
  if (value.kind() != JsonValue::Kind::kObject) {
    return Fail("cannot read JSON " + value.TypeName() + " as object for " + Quote(what));
  }
  for (const JsonMember& member : value.members()) {
    if (member.value.IsNull()) continue;
    const Entry* entry = Match(member.key);
    if (entry == nullptr) continue;
    if (auto read = entry->read(member.value); !read) return read;
  }
  return {};
}

}  // namespace crv::codec
