// Reads JSON text by the program's reading rules. Records are filled with
// ObjectReader, straight from the text or from a tree that keeps every object
// member in order (repeated keys too):
//   - each member goes to the field whose key equals its key exactly, else to
//     a field whose key equals it ignoring letter case;
//   - members that match no field are skipped;
//   - a member whose value is null leaves its field as it was;
//   - a member whose value has the wrong JSON type fails the read.
// Two entry points: ParseJsonDocument for stored files (one value and nothing
// but white space after it) and ParseFirstJsonValue for service answers (the
// first value; whatever follows is ignored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace crv::codec {

struct JsonMember;

// Deeper nesting than this many arrays and objects is refused: no record of
// ours comes near it, and it keeps the tree's recursive destruction well
// inside the stack.
inline constexpr size_t kMaxJsonDepth = 10000;

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  JsonValue() = default;  // null
  static JsonValue FromBool(bool value);
  static JsonValue FromInt64(int64_t value);
  static JsonValue FromUint64(uint64_t value);
  static JsonValue FromDouble(double value);
  static JsonValue FromString(std::string value);
  static JsonValue EmptyArray();
  static JsonValue EmptyObject();

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  // "null", "bool", "number", "string", "array" or "object".
  std::string TypeName() const;

  // Typed reads. Each fails when the value has another JSON type, naming
  // `what` (usually the member's key) in the error. Integers must be written
  // as integers and fit the type; GetDouble takes any number.
  Result<bool> GetBool(std::string_view what) const;
  Result<int64_t> GetInt64(std::string_view what) const;
  Result<uint64_t> GetUint64(std::string_view what) const;
  Result<double> GetDouble(std::string_view what) const;
  Result<std::string> GetString(std::string_view what) const;
  // The array's elements; fails unless the value is an array.
  Result<const std::vector<JsonValue>*> GetArray(std::string_view what) const;

  // Empty unless the value is an array or an object respectively.
  const std::vector<JsonValue>& elements() const { return elements_; }
  const std::vector<JsonMember>& members() const { return members_; }

  // Used while parsing.
  void Append(JsonValue element);
  void AddMember(std::string key, JsonValue value);

 private:
  enum class NumberForm { kInt, kUint, kDouble };
  std::unexpected<Error> TypeError(std::string_view what, std::string_view wanted) const;

  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  NumberForm number_form_ = NumberForm::kInt;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double double_ = 0;
  std::string string_;
  std::vector<JsonValue> elements_;
  std::vector<JsonMember> members_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Stored-file rules: exactly one value, only white space around it; an empty
// text, a syntax error or a UTF-8 byte-order mark fails.
Result<JsonValue> ParseJsonDocument(std::string_view text);

// Service-answer rules: the first value of `text`; whatever follows it is
// ignored. A text that is empty or only white space fails with "EOF", one
// that ends inside the value with "unexpected EOF".
Result<JsonValue> ParseFirstJsonValue(std::string_view text);

// The value that decides field `key` of a record: the last member that would
// go to that field and is not null, or nullptr when none does (the field then
// keeps its value). For records whose field keys differ other than in case.
const JsonValue* FindMember(const JsonValue& object, std::string_view key);

// Fills a record's fields from an object by the reading rules above:
//   std::string email; int64_t created_at = 0;
//   auto read = ObjectReader().String("email", email).Int64("createdAt", created_at)
//                   .ReadDocument(text, "authorization");
// A reader fills its record straight from the text, without building a tree:
// members that no field takes are checked and skipped, so reading costs the
// text and the record, whatever else the text holds. Syntax errors are
// reported before type errors, wherever they stand, as when a tree is read.
class ObjectReader {
 public:
  // Each adds a field taken by the members whose key matches `key`; a value
  // of another JSON type fails, naming `key`.
  ObjectReader& String(std::string key, std::string& field);
  ObjectReader& Int64(std::string key, int64_t& field);
  ObjectReader& Bool(std::string key, bool& field);
  // A field holding an object: `open` is called for each member that holds
  // one (not for null) and returns the reader of its fields. A value other
  // than an object fails, naming `what`.
  ObjectReader& Object(std::string key, std::string what, std::function<ObjectReader()> open);
  // A field holding an array of objects: `begin` is called when a member's
  // array starts (to clear what an earlier member filled), and `element` for
  // each element, returning the reader of that element, which reads null as
  // an empty object and fails on any other value, naming `key`. A value other
  // than an array fails, naming `key`.
  ObjectReader& Array(std::string key, std::function<void()> begin,
                      std::function<ObjectReader()> element);

  // Null leaves every field as it was; anything but an object or null fails,
  // naming `what`.
  Result<void> Read(const JsonValue& value, std::string_view what) const;
  // The same, reading `text` by the stored-file rules of ParseJsonDocument
  // or the answer rules of ParseFirstJsonValue, with their syntax errors.
  Result<void> ReadDocument(std::string_view text, std::string_view what) const;
  Result<void> ReadFirstValue(std::string_view text, std::string_view what) const;

  // One field, as the reading engine sees it.
  struct Entry {
    enum class Kind { kString, kInt64, kBool, kObject, kArray };
    Kind kind = Kind::kString;
    std::string key;
    void* field = nullptr;  // of kString, kInt64 or kBool
    std::string what;       // of kObject
    std::function<ObjectReader()> open;
    std::function<void()> begin;
  };
  // The field a member of this key goes to: the one whose key is equal,
  // else one whose key is equal but for letter case; nullptr when none is.
  const Entry* Match(std::string_view key) const;

 private:
  std::vector<Entry> fields_;
};

}  // namespace crv::codec
