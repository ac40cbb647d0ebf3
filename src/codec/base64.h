// Base64 with the standard alphabet (RFC 4648, "=" padding), without line
// breaks. Both directions work piece by piece, so that a large text can be
// turned into bytes (or bytes into text) while it is copied elsewhere, never
// holding the input whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/byte_sink.h"

namespace crv::codec {

// Encodes bytes given in pieces of any size, appending the text to a string
// owned by the caller, which must outlive the encoder. The text is the same
// wherever the pieces are cut.
class Base64Encoder : public ByteSink {
 public:
  explicit Base64Encoder(std::string& out) : out_(out) {}

  void Write(std::string_view bytes) override;

  // Writes the last group, completed with "=". Later writes are ignored.
  void Finish();

  // The text length of `size` bytes.
  static constexpr size_t EncodedSize(size_t size) { return (size + 2) / 3 * 4; }

 private:
  std::string& out_;
  uint8_t pending_[2] = {};
  int pending_count_ = 0;
  bool finished_ = false;
};

// The whole text of `bytes`.
std::string EncodeBase64(std::string_view bytes);

// Decodes standard base64 given in pieces of any size. Line feeds and
// carriage returns are skipped wherever they stand. Every group must be
// whole: the last one completed with "=" when it holds fewer than three
// bytes. A group completed with "=" ends the text: anything after it but
// line breaks is malformed. The trailing bits of a padded group are not
// checked.
class Base64Decoder {
 public:
  // Appends to `out` the bytes of every group completed by `text`. Returns
  // false once the text is malformed: the bytes of all groups before the
  // fault have been appended, none of the faulty one, and later calls append
  // nothing and return false.
  bool Decode(std::string_view text, std::string& out);

  // Takes `text` as Decode does, by the same rules, but keeps no bytes: a
  // pass over a large text that tells whether it is well-formed before any
  // of its bytes are written anywhere.
  bool Check(std::string_view text);

  // Takes, as Check does, the characters of the alphabet that `text` starts
  // with, a block at a time, and returns how many it took: a run of them
  // that is cut short before its end (by fewer than 16 characters) or at
  // anything else is left for Check. Takes nothing once a group completed
  // with "=" or a fault ended the text.
  size_t CheckRun(std::string_view text);

  // Takes, as Decode does, the whole groups of alphabet characters that
  // `text` starts with, decoding them onto the end of `out`, and returns how
  // many characters it took: the group that holds anything else, and a
  // remainder of fewer than four, are left for Decode. Takes nothing inside
  // a group, or once a group completed with "=" or a fault ended the text.
  // For a caller that must see what ends a run itself (a string's quote).
  size_t DecodeRun(std::string_view text, std::string& out);

  // Ends the text. False when it was malformed or stopped inside a group
  // (whose bytes were never appended).
  bool Finish() const;

  // Characters taken so far, line breaks included. Once the text is
  // malformed, the offset of the character at fault; when it merely stopped
  // inside a group, its end.
  uint64_t Offset() const { return offset_; }

 private:
  template <bool kKeep>
  bool Take(std::string_view text, std::string* out);

  uint8_t values_[4] = {};
  int count_ = 0;              // characters of the current group
  bool awaiting_pad_ = false;  // after "xx=", the second "=" must follow
  bool ended_ = false;         // a padded group ended the text
  bool failed_ = false;
  uint64_t offset_ = 0;
};

}  // namespace crv::codec
