// Reads JSON text into records by the program's reading rules, straight
// from the events of the tokenizer (codec/json_tokenizer.h), so that a read
// costs the record and nothing of what else the text holds:
//   - each member goes to the field whose key equals its key exactly, else to
//     a field whose key equals it ignoring letter case;
//   - members that match no field are skipped;
//   - a member whose value is null leaves its field as it was;
//   - a member whose value has the wrong JSON type fails the read;
//   - an integer field takes only integers that fit in 64 bits.
// A later member of the same field replaces an earlier one. Syntax errors
// are reported before type errors, wherever they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "codec/json_tokenizer.h"

namespace crv::codec {

// Takes a string member's text as it is read, in pieces (see JsonEvents):
// Begin, any number of Piece, End, once for each member that holds a
// string. Not called for null, nor after the read is known to fail.
class JsonStringSink {
 public:
  virtual ~JsonStringSink() = default;
  virtual void Begin() = 0;
  virtual void Piece(std::string_view text) = 0;
  virtual void End() = 0;
};

// Fills a record's fields from an object by the reading rules above:
//   std::string email; int64_t created_at = 0;
//   auto read = ObjectReader().String("email", email).Int64("createdAt", created_at)
//                   .ReadDocument(text, "authorization");
// The fields must outlive the read.
class ObjectReader {
 public:
  // Each adds a field taken by the members whose key matches `key`; a value
  // of another JSON type fails, naming `key`.
  ObjectReader& String(std::string key, std::string& field);
  ObjectReader& Int64(std::string key, int64_t& field);
  ObjectReader& Bool(std::string key, bool& field);
  // A string field whose text goes to `sink` as it is read, never held.
  ObjectReader& Stream(std::string key, JsonStringSink& sink);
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

  // Reads `text` as a stored file (JsonEnding::kDocument) or as a service
  // answer (JsonEnding::kFirstValue), with the tokenizer's syntax errors.
  // Null leaves every field as it was; anything but an object or null fails,
  // naming `what`.
  Result<void> ReadDocument(std::string_view text, std::string_view what) const;
  Result<void> ReadFirstValue(std::string_view text, std::string_view what) const;

  // One field, as the reading engine sees it.
  struct Entry {
    enum class Kind { kString, kInt64, kBool, kStream, kObject, kArray };
    Kind kind = Kind::kString;
    std::string key;
    void* field = nullptr;  // of kString, kInt64 or kBool
    JsonStringSink* sink = nullptr;
    std::string what;  // of kObject
    std::function<ObjectReader()> open;
    std::function<void()> begin;
  };
  // The field a member of this key goes to: the one whose key is equal,
  // else one whose key is equal but for letter case; nullptr when none is.
  const Entry* Match(std::string_view key) const;

 private:
  std::vector<Entry> fields_;
};

// A read of one record from a text that arrives in pieces, by the rules of
// ObjectReader. The reader and its fields must outlive the reading.
class RecordReading {
 public:
  RecordReading(const ObjectReader& reader, std::string what, JsonEnding ending);
  ~RecordReading();
  RecordReading(const RecordReading&) = delete;
  RecordReading& operator=(const RecordReading&) = delete;

  // False once nothing more is taken (see JsonTokenizer::Feed).
  bool Feed(std::string_view piece);
  // The syntax error of the text, else the first type error, if any.
  Result<void> Finish();

 private:
  class Filler;
  std::unique_ptr<Filler> filler_;
  std::unique_ptr<JsonTokenizer> tokenizer_;
};

}  // namespace crv::codec
