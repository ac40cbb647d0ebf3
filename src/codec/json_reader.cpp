#include "codec/json_reader.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace crv::codec {
namespace {

using nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kJsonBlanks = " \t\n\r";

// What a parse learns of a syntax error, and the nesting it refuses; shared
// by every handler of the parser's events.
struct SyntaxWatch {
  size_t input_size = 0;
  size_t depth = 0;
  bool too_deep = false;
  bool cut_off = false;
  std::string error_text;

  // False (ending the parse) for a container deeper than the reader takes.
  bool Open() {
    if (depth >= kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    ++depth;
    return true;
  }
  void Close() { --depth; }
  bool Error(std::size_t position, const nlohmann::detail::exception& error) {
    // The lexer has read past the last byte when the text ended inside the
    // value; a number too large for a double is reported at the same place.
    cut_off = error.id == 101 && position > input_size;
    error_text = error.what();
    return false;
  }
};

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
    return watch_.Error(position, error);
  }

  SyntaxWatch& watch() { return watch_; }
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
    if (!watch_.Open()) return false;
    open_.push_back({std::move(container), {}});
    return true;
  }

  bool Close() {
    watch_.Close();
    JsonValue done = std::move(open_.back().container);
    open_.pop_back();
    return Add(std::move(done));
  }

  std::vector<OpenContainer> open_;
  JsonValue root_;
  SyntaxWatch watch_;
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

// The parse of `text` by the rules of `mode`, its events going to `handler`
// (a TreeBuilder or a RecordFiller): the syntax error, if any.
template <class Handler>
Result<void> Parse(std::string_view text, Mode mode, Handler& handler) {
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
  SyntaxWatch& watch = handler.watch();
  watch.input_size = text.size();
  bool parsed = false;
  try {
    parsed = json::sax_parse(text.begin(), text.end(), &handler, json::input_format_t::json,
                             /*strict=*/mode == Mode::kDocument);
  } catch (const json::exception& error) {
    return Fail(std::string("invalid JSON: ") + SyntaxReason(error.what()));
  }
  if (parsed) return {};
  if (watch.too_deep) return Fail("invalid JSON: nested too deeply");
  if (watch.cut_off) {
    return Fail(mode == Mode::kFirstValue ? "unexpected EOF" : "unexpected end of JSON input");
  }
  return Fail("invalid JSON: " + SyntaxReason(watch.error_text));
}

Result<JsonValue> ParseTree(std::string_view text, Mode mode) {
  TreeBuilder builder;
  if (auto parsed = Parse(text, mode, builder); !parsed) return std::unexpected(parsed.error());
  return builder.TakeRoot();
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

Result<JsonValue> ParseJsonDocument(std::string_view text) {
  return ParseTree(text, Mode::kDocument);
}

Result<JsonValue> ParseFirstJsonValue(std::string_view text) {
  return ParseTree(text, Mode::kFirstValue);
}

const JsonValue* FindMember(const JsonValue& object, std::string_view key) {
  const JsonValue* found = nullptr;
  for (const JsonMember& member : object.members()) {
    if (!member.value.IsNull() && base::EqualsIgnoringCase(member.key, key)) found = &member.value;
  }
  return found;
}

namespace {

std::string_view KindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::kNull:
      return "null";
    case JsonValue::Kind::kBool:
      return "bool";
    case JsonValue::Kind::kNumber:
      return "number";
    case JsonValue::Kind::kString:
      return "string";
    case JsonValue::Kind::kArray:
      return "array";
    case JsonValue::Kind::kObject:
      return "object";
  }
  return "value";
}

Error TypeError(JsonValue::Kind kind, std::string_view wanted, std::string_view what) {
  return Error{"cannot read JSON " + std::string(KindName(kind)) + " as " + std::string(wanted) +
               " for " + Quote(what)};
}

// Fills records from the parser's events as they come, keeping no value
// that no field takes. After the first type error nothing more is filled,
// but the events are still followed, so that a syntax error later in the
// text is the one reported, as when a whole tree is parsed first.
class RecordFiller {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;
  using Entry = ObjectReader::Entry;
  using Kind = JsonValue::Kind;

  RecordFiller(const ObjectReader& root, std::string_view what) : root_(root), root_what_(what) {}

  bool null() {
    Next();  // null leaves every field as it was
    return true;
  }
  bool boolean(bool value) {
    const Slot slot = Next();
    if (const Entry* entry = Leaf(slot, Kind::kBool, Entry::Kind::kBool)) {
      *static_cast<bool*>(entry->field) = value;
    }
    return true;
  }
  bool number_integer(number_integer_t value) {
    return Number(static_cast<int64_t>(value), /*fits=*/true);
  }
  bool number_unsigned(number_unsigned_t value) {
    return Number(static_cast<int64_t>(value),
                  value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) {
    return Number(0, /*fits=*/false);
  }
  bool string(string_t& value) {
    const Slot slot = Next();
    if (const Entry* entry = Leaf(slot, Kind::kString, Entry::Kind::kString)) {
      *static_cast<std::string*>(entry->field) = std::move(value);
    }
    return true;
  }
  bool binary(binary_t& /*value*/) { return false; }  // not produced by JSON text
  bool start_object(std::size_t /*size*/) {
    if (!watch_.Open()) return false;
    const Slot slot = Next();
    if (slot.skip) return Skip();
    if (slot.entry == nullptr) return Enter(slot.reader);  // a whole record or an element
    switch (slot.entry->kind) {
      case Entry::Kind::kObject:
        return Enter(std::make_unique<ObjectReader>(slot.entry->open()));
      case Entry::Kind::kArray:
        return Mismatch(Kind::kObject, "array", slot.entry->key);
      default:
        return Mismatch(Kind::kObject, LeafName(slot.entry->kind), slot.entry->key);
    }
  }
  bool key(string_t& key) {
    if (skip_depth_ == 0 && !failed_) frames_.back().pending = frames_.back().reader->Match(key);
    return true;
  }
  bool end_object() { return End(); }
  bool start_array(std::size_t /*size*/) {
    if (!watch_.Open()) return false;
    const Slot slot = Next();
    if (slot.skip) return Skip();
    if (slot.entry == nullptr) return Mismatch(Kind::kArray, "object", slot.what);
    switch (slot.entry->kind) {
      case Entry::Kind::kArray:
        slot.entry->begin();
        frames_.emplace_back().array = slot.entry;
        return true;
      case Entry::Kind::kObject:
        return Mismatch(Kind::kArray, "object", slot.entry->what);
      default:
        return Mismatch(Kind::kArray, LeafName(slot.entry->kind), slot.entry->key);
    }
  }
  bool end_array() { return End(); }
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    return watch_.Error(position, error);
  }

  SyntaxWatch& watch() { return watch_; }
  // Whether the next value goes nowhere, so that its text need not be
  // gathered (the keys of an object that is skipped included).
  bool Skipping() const {
    if (failed_ || skip_depth_ > 0) return true;
    if (frames_.empty()) return root_taken_;
    return frames_.back().array == nullptr && frames_.back().pending == nullptr;
  }
  bool SkippingKeys() const { return failed_ || skip_depth_ > 0; }
  // The first type error, once the events have ended.
  Result<void> Outcome() const {
    if (failed_) return std::unexpected(error_);
    return {};
  }

 private:
  // Where the next value goes: nowhere (skip), a field of the reader on
  // top, or, with no entry, a record read whole by `reader` (the root, or
  // an element of an array of records, whose reader `owned` holds).
  struct Slot {
    bool skip = false;
    const Entry* entry = nullptr;
    const ObjectReader* reader = nullptr;
    std::unique_ptr<ObjectReader> owned;
    std::string_view what;
  };
  struct Frame {
    std::unique_ptr<ObjectReader> owned;
    const ObjectReader* reader = nullptr;  // inside an object
    const Entry* pending = nullptr;        // the field of the member whose value comes next
    const Entry* array = nullptr;          // inside an array of records
  };

  Slot Next() {
    Slot slot;
    if (failed_ || skip_depth_ > 0) {
      slot.skip = true;
    } else if (frames_.empty()) {
      if (root_taken_) {
        slot.skip = true;
      } else {
        root_taken_ = true;
        slot.reader = &root_;
        slot.what = root_what_;
      }
    } else if (const Entry* array = frames_.back().array) {
      slot.owned = std::make_unique<ObjectReader>(array->open());
      slot.reader = slot.owned.get();
      slot.what = array->key;
    } else {
      slot.entry = std::exchange(frames_.back().pending, nullptr);
      slot.skip = slot.entry == nullptr;
    }
    pending_owned_ = std::move(slot.owned);
    return slot;
  }

  // The entry that takes a scalar of `kind` from `slot`, or nullptr when
  // none does (skipped, or a type error now recorded).
  const Entry* Leaf(const Slot& slot, Kind kind, Entry::Kind wanted) {
    if (slot.skip) return nullptr;
    if (slot.entry == nullptr) {
      Fail(TypeError(kind, "object", slot.what));
      return nullptr;
    }
    if (slot.entry->kind == wanted) return slot.entry;
    switch (slot.entry->kind) {
      case Entry::Kind::kObject:
        Fail(TypeError(kind, "object", slot.entry->what));
        break;
      case Entry::Kind::kArray:
        Fail(TypeError(kind, "array", slot.entry->key));
        break;
      default:
        Fail(TypeError(kind, LeafName(slot.entry->kind), slot.entry->key));
        break;
    }
    return nullptr;
  }

  bool Number(int64_t value, bool fits) {
    const Slot slot = Next();
    const Entry* entry = Leaf(slot, Kind::kNumber, Entry::Kind::kInt64);
    if (entry == nullptr) return true;
    if (!fits) {
      Fail(Error{"JSON number for " + Quote(entry->key) + " is not a 64-bit integer"});
      return true;
    }
    *static_cast<int64_t*>(entry->field) = value;
    return true;
  }

  static std::string_view LeafName(Entry::Kind kind) {
    switch (kind) {
      case Entry::Kind::kString:
        return "string";
      case Entry::Kind::kInt64:
        return "integer";
      case Entry::Kind::kBool:
        return "bool";
      default:
        return "value";
    }
  }

  bool Enter(const ObjectReader* reader) {
    Frame frame;
    frame.owned = std::move(pending_owned_);
    frame.reader = reader;
    frames_.push_back(std::move(frame));
    return true;
  }
  bool Enter(std::unique_ptr<ObjectReader> reader) {
    pending_owned_ = std::move(reader);
    return Enter(pending_owned_.get());
  }

  // A container whose content nothing takes.
  bool Skip() {
    ++skip_depth_;
    return true;
  }
  bool Mismatch(Kind kind, std::string_view wanted, std::string_view what) {
    Fail(TypeError(kind, wanted, what));
    return Skip();
  }

  bool End() {
    watch_.Close();
    if (skip_depth_ > 0) {
      --skip_depth_;
    } else if (!frames_.empty()) {
      frames_.pop_back();
    }
    return true;
  }

  void Fail(Error error) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(error);
  }

  const ObjectReader& root_;
  std::string_view root_what_;
  bool root_taken_ = false;
  std::vector<Frame> frames_;
  std::unique_ptr<ObjectReader> pending_owned_;
  size_t skip_depth_ = 0;  // containers open inside the one being skipped, itself included
  bool failed_ = false;
  Error error_;
  SyntaxWatch watch_;
};

// Plays a tree to `filler` as the parser would have played its text.
bool Replay(const JsonValue& value, RecordFiller& filler) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      return filler.null();
    case JsonValue::Kind::kBool:
      return filler.boolean(value.GetBool("").value_or(false));
    case JsonValue::Kind::kNumber:
      if (auto whole = value.GetInt64(""); whole) return filler.number_integer(*whole);
      if (auto large = value.GetUint64(""); large) return filler.number_unsigned(*large);
      return filler.number_float(value.GetDouble("").value_or(0), {});
    case JsonValue::Kind::kString: {
      std::string text = value.GetString("").value_or(std::string());
      return filler.string(text);
    }
    case JsonValue::Kind::kArray:
      if (!filler.start_array(value.elements().size())) return false;
      for (const JsonValue& element : value.elements()) {
        if (!Replay(element, filler)) return false;
      }
      return filler.end_array();
    case JsonValue::Kind::kObject:
      if (!filler.start_object(value.members().size())) return false;
      for (const JsonMember& member : value.members()) {
        std::string key = member.key;
        if (!filler.key(key) || !Replay(member.value, filler)) return false;
      }
      return filler.end_object();
  }
  return true;
}

// A parser of well-formed JSON that drives a RecordFiller as the library's
// parser does, many times faster over the values that nothing takes, which
// is what makes a large stored file cheap to read. It takes on only text
// that reads the same either way: at a syntax error, at a number other than
// an integer that fits in 64 bits, or at a container deeper than the reader
// takes, it declines, and the library's parser reads the text instead (its
// verdict and its messages are the program's). The text must be valid
// UTF-8.
class FastParser {
 public:
  FastParser(std::string_view text, RecordFiller& filler) : text_(text), filler_(filler) {}

  // True when the text was read by the rules of `mode`; false when it is
  // left to the library's parser.
  bool Run(Mode mode) {
    SkipBlanks();
    if (!Value()) return false;
    if (mode == Mode::kFirstValue) return true;
    SkipBlanks();
    return at_ == text_.size();
  }

 private:
  bool Value() {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return Object();
      case '[':
        return Array();
      case '"': {
        ++at_;
        if (filler_.Skipping()) return String(nullptr);
        std::string text;
        return String(&text) && filler_.string(text);
      }
      case 't':
        return Literal("true") && filler_.boolean(true);
      case 'f':
        return Literal("false") && filler_.boolean(false);
      case 'n':
        return Literal("null") && filler_.null();
      default:
        return Number();
    }
  }

  bool Object() {
    ++at_;
    if (!filler_.start_object(0)) return false;
    SkipBlanks();
    if (Next('}')) return filler_.end_object();
    for (;;) {
      if (!Next('"')) return false;
      if (filler_.SkippingKeys()) {
        if (!String(nullptr)) return false;
      } else {
        std::string key;
        if (!String(&key) || !filler_.key(key)) return false;
      }
      SkipBlanks();
      if (!Next(':')) return false;
      SkipBlanks();
      if (!Value()) return false;
      SkipBlanks();
      if (Next('}')) return filler_.end_object();
      if (!Next(',')) return false;
      SkipBlanks();
    }
  }

  bool Array() {
    ++at_;
    if (!filler_.start_array(0)) return false;
    SkipBlanks();
    if (Next(']')) return filler_.end_array();
    for (;;) {
      if (!Value()) return false;
      SkipBlanks();
      if (Next(']')) return filler_.end_array();
      if (!Next(',')) return false;
      SkipBlanks();
    }
  }

  // After the opening quote: the characters up to the closing one, their
  // text appended to `out` when it is not null.
  bool String(std::string* out) {
    for (;;) {
      const size_t stop = PlainEnd(at_);
      if (out != nullptr) out->append(text_.substr(at_, stop - at_));
      if (stop == text_.size()) return false;
      at_ = stop + 1;
      if (text_[stop] == '"') return true;
      if (text_[stop] != '\\' || !Escape(out))
        return false;  // a control character, or a bad escape
    }
  }

  // Where the run of characters that stand in a string as they are ends:
  // at a quote, a backslash, a control character or the end of the text.
  size_t PlainEnd(size_t from) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    while (from < text_.size()) {
      const unsigned char c = bytes[from];
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++from;
    }
    return from;
  }

  // After a backslash: the escape, its character appended to `out` when
  // there is one.
  bool Escape(std::string* out) {
    if (at_ >= text_.size()) return false;
    const char kind = text_[at_++];
    char plain = 0;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        plain = kind;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        int unit = Unit();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        char32_t code_point = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (!Next('\\') || !Next('u')) return false;
          const int low = Unit();
          if (low < 0xDC00 || low > 0xDFFF) return false;
          code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                       (static_cast<char32_t>(low) - 0xDC00);
        }
        if (out != nullptr) base::AppendUtf8(*out, code_point);
        return true;
      }
      default:
        return false;
    }
    if (out != nullptr) out->push_back(plain);
    return true;
  }

  // Four hex digits, or -1.
  int Unit() {
    if (at_ + 4 > text_.size()) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = base::HexValue(text_[at_++]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // An integer that fits in 64 bits; anything else is declined.
  bool Number() {
    const bool negative = Next('-');
    const size_t digits_start = at_;
    uint64_t magnitude = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const uint64_t digit = static_cast<uint64_t>(text_[at_] - '0');
      if (magnitude > (UINT64_MAX - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
      ++at_;
    }
    const size_t digits = at_ - digits_start;
    if (digits == 0 || (digits > 1 && text_[digits_start] == '0')) return false;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
      return false;
    }
    if (!negative) return filler_.number_unsigned(magnitude);
    if (magnitude > uint64_t{1} << 63) return false;
    return filler_.number_integer(static_cast<int64_t>(0 - magnitude));
  }

  void SkipBlanks() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }
  static bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  bool Next(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
  RecordFiller& filler_;
};

Result<void> Fill(const ObjectReader& reader, std::string_view text, Mode mode,
                  std::string_view what) {
  // A lone surrogate escape is declined where it stands.
  if (!text.starts_with(kByteOrderMark) && base::IsValidUtf8(text)) {
    RecordFiller filler(reader, what);
    // A declined text may have filled some fields already; the library's
    // parser fills them again from the same members, in the same order.
    if (FastParser(text, filler).Run(mode)) return filler.Outcome();
  }
  RecordFiller filler(reader, what);
  if (auto parsed = Parse(text, mode, filler); !parsed) return parsed;
  return filler.Outcome();
}

}  // namespace

ObjectReader& ObjectReader::String(std::string key, std::string& field) {
  Entry& entry = fields_.emplace_back();
  entry.kind = Entry::Kind::kString;
  entry.key = std::move(key);
  entry.field = &field;
  return *this;
}

ObjectReader& ObjectReader::Int64(std::string key, int64_t& field) {
  Entry& entry = fields_.emplace_back();
  entry.kind = Entry::Kind::kInt64;
  entry.key = std::move(key);
  entry.field = &field;
  return *this;
}

ObjectReader& ObjectReader::Bool(std::string key, bool& field) {
  Entry& entry = fields_.emplace_back();
  entry.kind = Entry::Kind::kBool;
  entry.key = std::move(key);
  entry.field = &field;
  return *this;
}

ObjectReader& ObjectReader::Object(std::string key, std::string what,
                                   std::function<ObjectReader()> open) {
  Entry& entry = fields_.emplace_back();
  entry.kind = Entry::Kind::kObject;
  entry.key = std::move(key);
  entry.what = std::move(what);
  entry.open = std::move(open);
  return *this;
}

ObjectReader& ObjectReader::Array(std::string key, std::function<void()> begin,
                                  std::function<ObjectReader()> element) {
  Entry& entry = fields_.emplace_back();
  entry.kind = Entry::Kind::kArray;
  entry.key = std::move(key);
  entry.open = std::move(element);
  entry.begin = std::move(begin);
  return *this;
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
  RecordFiller filler(*this, what);
  Replay(value, filler);
  return filler.Outcome();
}

Result<void> ObjectReader::ReadDocument(std::string_view text, std::string_view what) const {
  return Fill(*this, text, Mode::kDocument, what);
}

Result<void> ObjectReader::ReadFirstValue(std::string_view text, std::string_view what) const {
  return Fill(*this, text, Mode::kFirstValue, what);
}

}  // namespace crv::codec
