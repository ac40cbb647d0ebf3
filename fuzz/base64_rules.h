// The base64 decoding rules taken one character at a time, as plainly as
// they are stated (see codec/base64.h), for the fuzz targets to hold the
// decoder's block-at-a-time paths against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crv::fuzz {

struct RuleDecoded {
  std::string bytes;  // of every group before a fault
  bool malformed = false;
  bool finished = false;  // well-formed to its end, the last group whole
  uint64_t offset = 0;    // of the fault, else the length
};

inline RuleDecoded DecodeByRules(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  RuleDecoded decoded;
  int values[4] = {};
  int count = 0;
  bool awaiting_pad = false;
  bool ended = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') continue;
    const size_t value = kAlphabet.find(c);
    bool fault = ended;
    if (fault) {
    } else if (awaiting_pad) {
      fault = c != '=';
      if (!fault) {
        decoded.bytes += static_cast<char>((values[0] << 2) | (values[1] >> 4));
        awaiting_pad = false;
        ended = true;
        count = 0;
      }
    } else if (value != std::string_view::npos && c != '\0') {
      values[count++] = static_cast<int>(value);
      if (count == 4) {
        decoded.bytes += static_cast<char>((values[0] << 2) | (values[1] >> 4));
        decoded.bytes += static_cast<char>(((values[1] & 0xF) << 4) | (values[2] >> 2));
        decoded.bytes += static_cast<char>(((values[2] & 0x3) << 6) | values[3]);
        count = 0;
      }
    } else if (c == '=' && count == 2) {
      awaiting_pad = true;
    } else if (c == '=' && count == 3) {
      decoded.bytes += static_cast<char>((values[0] << 2) | (values[1] >> 4));
      decoded.bytes += static_cast<char>(((values[1] & 0xF) << 4) | (values[2] >> 2));
      ended = true;
      count = 0;
    } else {
      fault = true;
    }
    if (fault) {
      decoded.malformed = true;
      decoded.offset = i;
      return decoded;
    }
  }
  decoded.finished = !awaiting_pad && count == 0;
  decoded.offset = text.size();
  return decoded;
}

}  // namespace crv::fuzz
