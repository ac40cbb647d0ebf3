// Base64 with the standard alphabet (RFC 4648, "=" padding). The decoder
// works piece by piece so that a large text can be turned into bytes while it
// is copied elsewhere, never holding the decoded whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crv::codec {

// Decodes standard base64 given in pieces of any size. Line feeds and
// carriage returns are skipped wherever they stand. A group completed with
// "=" ends the text: anything after it but line breaks is malformed. The
// trailing bits of a padded group are not checked.
class Base64Decoder {
 public:
  // Appends to `out` the bytes of every group completed by `text`. Returns
  // false once the text is malformed: the bytes of all groups before the
  // fault have been appended, none of the faulty one, and later calls append
  // nothing and return false.
  bool Decode(std::string_view text, std::string& out);

  // Ends the text. False when it was malformed or stopped inside a group
  // (whose bytes were never appended).
  bool Finish() const;

 private:
  uint8_t values_[4] = {};
  int count_ = 0;              // characters of the current group
  bool awaiting_pad_ = false;  // after "xx=", the second "=" must follow
  bool ended_ = false;         // a padded group ended the text
  bool failed_ = false;
};

}  // namespace crv::codec
