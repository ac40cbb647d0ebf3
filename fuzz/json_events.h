// What the JSON targets share: the tokenizer's events written back as
// compact JSON, one form for a value whatever its cut, and the cut of a
// text into pieces drawn from the text itself, so that a crash replays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/json_tokenizer.h"
#include "codec/json_writer.h"

namespace crv::fuzz {

// Numbers are written as the integer they hold when they fit in 64 bits,
// else as written ("0" for one too long to be handed on as text).
class CanonicalJson : public codec::JsonEvents {
 public:
  void BeginObject() override { writer_.BeginObject(); }
  void EndObject() override { writer_.EndObject(); }
  void BeginArray() override { writer_.BeginArray(); }
  void EndArray() override { writer_.EndArray(); }
  void BeginString(bool key) override {
    key_ = key;
    string_.clear();
  }
  void StringPiece(std::string_view text) override { string_.append(text); }
  void EndString() override {
    if (key_) {
      writer_.Key(string_);
    } else {
      writer_.String(string_);
    }
  }
  void Number(const codec::JsonNumber& number) override {
    if (number.int64) {
      writer_.Int(*number.int64);
    } else {
      writer_.Raw(number.text.empty() ? "0" : number.text);
    }
  }
  void Bool(bool value) override { writer_.Bool(value); }
  void Null() override { writer_.Null(); }

  const std::string& str() const { return writer_.str(); }

 private:
  codec::JsonWriter writer_;
  bool key_ = false;
  std::string string_;
};

// Piece sizes drawn from the text: mostly small, now and then large, and
// empty pieces too.
class Cutter {
 public:
  explicit Cutter(std::string_view text) {
    for (char c : text) state_ = (state_ ^ static_cast<uint8_t>(c)) * 0x100000001B3;
  }
  size_t Next(size_t left) {
    state_ = state_ * 6364136223846793005 + 1442695040888963407;
    const uint64_t draw = state_ >> 33;
    const size_t size = draw % 8 == 0 ? draw % 70000 : draw % 17;
    return size < left ? size : left;
  }

 private:
  uint64_t state_ = 0xCBF29CE484222325;
};

}  // namespace crv::fuzz
