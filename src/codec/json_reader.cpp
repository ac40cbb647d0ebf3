#include "codec/json_reader.h"

#include <utility>

#include "base/text.h"

namespace crv::codec {
namespace {

// No field key is this long: a longer key matches nothing, and is not held.
constexpr size_t kKeyLimit = 256;

enum class ValueKind { kNull, kBool, kNumber, kString, kArray, kObject };

std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNull:
      return "null";
    case ValueKind::kBool:
      return "bool";
    case ValueKind::kNumber:
      return "number";
    case ValueKind::kString:
      return "string";
    case ValueKind::kArray:
      return "array";
    case ValueKind::kObject:
      return "object";
  }
  return "value";
}

std::string Quote(std::string_view what) {
  std::string quoted;
  quoted.reserve(what.size() + 2);
  quoted.push_back('"');
  quoted.append(what);
  quoted.push_back('"');
  return quoted;
}

Error TypeError(ValueKind kind, std::string_view wanted, std::string_view what) {
  return Error{"cannot read JSON " + std::string(KindName(kind)) + " as " + std::string(wanted) +
               " for " + Quote(what)};
}

}  // namespace

// Fills records from the tokenizer's events as they come, keeping no value
// that no field takes. After the first type error nothing more is filled,
// but the events are still followed, so that a syntax error later in the
// text is the one reported.
class RecordReading::Filler : public JsonEvents {
 public:
  using Entry = ObjectReader::Entry;

  Filler(const ObjectReader& root, std::string what) : root_(root), root_what_(std::move(what)) {}

  void BeginObject() override {
    const Slot slot = Next();
    if (slot.skip) return Skip();
    if (slot.entry == nullptr) return Enter(slot.reader, std::move(pending_owned_));
    switch (slot.entry->kind) {
      case Entry::Kind::kObject: {
        auto reader = std::make_unique<ObjectReader>(slot.entry->open());
        const ObjectReader* raw = reader.get();
        return Enter(raw, std::move(reader));
      }
      case Entry::Kind::kArray:
        return Mismatch(ValueKind::kObject, "array", slot.entry->key);
      default:
        return Mismatch(ValueKind::kObject, LeafName(slot.entry->kind), slot.entry->key);
    }
  }
  void EndObject() override { End(); }
  void BeginArray() override {
    const Slot slot = Next();
    if (slot.skip) return Skip();
    if (slot.entry == nullptr) return Mismatch(ValueKind::kArray, "object", slot.what);
    switch (slot.entry->kind) {
      case Entry::Kind::kArray:
        slot.entry->begin();
        frames_.emplace_back().array = slot.entry;
        return;
      case Entry::Kind::kObject:
        return Mismatch(ValueKind::kArray, "object", slot.entry->what);
      default:
        return Mismatch(ValueKind::kArray, LeafName(slot.entry->kind), slot.entry->key);
    }
  }
  void EndArray() override { End(); }

  void BeginString(bool key) override {
    string_field_ = nullptr;
    string_sink_ = nullptr;
    in_key_ = false;
    if (key) {
      if (failed_ || skip_depth_ > 0) return;
      in_key_ = true;
      key_.clear();
      key_long_ = false;
      return;
    }
    const Slot slot = Next();
    const Entry* entry = Leaf(slot, ValueKind::kString, Entry::Kind::kString);
    if (entry == nullptr) return;
    if (entry->kind == Entry::Kind::kStream) {
      string_sink_ = entry->sink;
      string_sink_->Begin();
    } else {
      string_field_ = static_cast<std::string*>(entry->field);
      string_field_->clear();
    }
  }
  void StringPiece(std::string_view text) override {
    if (string_field_ != nullptr) {
      string_field_->append(text);
    } else if (string_sink_ != nullptr) {
      string_sink_->Piece(text);
    } else if (in_key_ && !key_long_) {
      if (key_.size() + text.size() > kKeyLimit) {
        key_long_ = true;
      } else {
        key_.append(text);
      }
    }
  }
  void EndString() override {
    if (in_key_) {
      in_key_ = false;
      Frame& frame = frames_.back();
      frame.pending = key_long_ ? nullptr : frame.reader->Match(key_);
    } else if (string_sink_ != nullptr) {
      string_sink_->End();
    }
    string_field_ = nullptr;
    string_sink_ = nullptr;
  }
  void Number(const JsonNumber& number) override {
    const Slot slot = Next();
    const Entry* entry = Leaf(slot, ValueKind::kNumber, Entry::Kind::kInt64);
    if (entry == nullptr) return;
    if (!number.int64) {
      Fail(Error{"JSON number for " + Quote(entry->key) + " is not a 64-bit integer"});
      return;
    }
    *static_cast<int64_t*>(entry->field) = *number.int64;
  }
  void Bool(bool value) override {
    const Slot slot = Next();
    if (const Entry* entry = Leaf(slot, ValueKind::kBool, Entry::Kind::kBool)) {
      *static_cast<bool*>(entry->field) = value;
    }
  }
  void Null() override {
    Next();  // null leaves every field as it was
  }

  // The first type error, once the events have ended.
  Result<void> Outcome() const {
    if (failed_) return std::unexpected(error_);
    return {};
  }

 private:
  // Where the next value goes: nowhere (skip), a field of the reader on
  // top, or, with no entry, a record read whole by `reader` (the root, or
  // an element of an array of records, whose reader pending_owned_ holds).
  struct Slot {
    bool skip = false;
    const Entry* entry = nullptr;
    const ObjectReader* reader = nullptr;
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
    pending_owned_.reset();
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
      pending_owned_ = std::make_unique<ObjectReader>(array->open());
      slot.reader = pending_owned_.get();
      slot.what = array->key;
    } else {
      slot.entry = std::exchange(frames_.back().pending, nullptr);
      slot.skip = slot.entry == nullptr;
    }
    return slot;
  }

  // The entry that takes a scalar of `kind` from `slot`, or nullptr when
  // none does (skipped, or a type error now recorded). A string field of
  // either form takes a string.
  const Entry* Leaf(const Slot& slot, ValueKind kind, Entry::Kind wanted) {
    if (slot.skip) return nullptr;
    if (slot.entry == nullptr) {
      Fail(TypeError(kind, "object", slot.what));
      return nullptr;
    }
    const Entry::Kind have = slot.entry->kind;
    if (have == wanted || (wanted == Entry::Kind::kString && have == Entry::Kind::kStream)) {
      return slot.entry;
    }
    switch (have) {
      case Entry::Kind::kObject:
        Fail(TypeError(kind, "object", slot.entry->what));
        break;
      case Entry::Kind::kArray:
        Fail(TypeError(kind, "array", slot.entry->key));
        break;
      default:
        Fail(TypeError(kind, LeafName(have), slot.entry->key));
        break;
    }
    return nullptr;
  }

  static std::string_view LeafName(Entry::Kind kind) {
    switch (kind) {
      case Entry::Kind::kString:
      case Entry::Kind::kStream:
        return "string";
      case Entry::Kind::kInt64:
        return "integer";
      case Entry::Kind::kBool:
        return "bool";
      default:
        return "value";
    }
  }

  void Enter(const ObjectReader* reader, std::unique_ptr<ObjectReader> owned) {
    Frame& frame = frames_.emplace_back();
    frame.owned = std::move(owned);
    frame.reader = reader;
  }

  // A container whose content nothing takes.
  void Skip() { ++skip_depth_; }
  void Mismatch(ValueKind kind, std::string_view wanted, std::string_view what) {
    Fail(TypeError(kind, wanted, what));
    Skip();
  }

  void End() {
    if (skip_depth_ > 0) {
      --skip_depth_;
    } else if (!frames_.empty()) {
      frames_.pop_back();
    }
  }

  void Fail(Error error) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(error);
  }

  const ObjectReader& root_;
  std::string root_what_;
  bool root_taken_ = false;
  std::vector<Frame> frames_;
  std::unique_ptr<ObjectReader> pending_owned_;
  size_t skip_depth_ = 0;  // containers open inside the one being skipped, itself included
  bool failed_ = false;
  Error error_;

  // The string being read: a key, or a value going to a field or a sink.
  bool in_key_ = false;
  std::string key_;
  bool key_long_ = false;
  std::string* string_field_ = nullptr;
  JsonStringSink* string_sink_ = nullptr;
};

RecordReading::RecordReading(const ObjectReader& reader, std::string what, JsonEnding ending)
    : filler_(std::make_unique<Filler>(reader, std::move(what))),
      tokenizer_(std::make_unique<JsonTokenizer>(*filler_, ending)) {}

RecordReading::~RecordReading() = default;

bool RecordReading::Feed(std::string_view piece) { return tokenizer_->Feed(piece); }

Result<void> RecordReading::Finish() {
  if (auto finished = tokenizer_->Finish(); !finished) return finished;
  return filler_->Outcome();
}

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

ObjectReader& ObjectReader::Stream(std::string key, JsonStringSink& sink) {
  Entry& entry = fields_.emplace_back();
  entry.kind = Entry::Kind::kStream;
  entry.key = std::move(key);
  entry.sink = &sink;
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

Result<void> ObjectReader::ReadDocument(std::string_view text, std::string_view what) const {
  RecordReading reading(*this, std::string(what), JsonEnding::kDocument);
  reading.Feed(text);
  return reading.Finish();
}

Result<void> ObjectReader::ReadFirstValue(std::string_view text, std::string_view what) const {
  RecordReading reading(*this, std::string(what), JsonEnding::kFirstValue);
  reading.Feed(text);
  return reading.Finish();
}

}  // namespace crv::codec
