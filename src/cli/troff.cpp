/*
 * Turns plain text into troff input in one pass, byte by byte for ASCII and by whole UTF-8
 * sequence beyond it.
 */
#include "cli/troff.h"

#include "base/utf8.h"

namespace crv::cli {
namespace {

// \[uXXXX]: at least four upper-case hex digits, as groff reads them.
void AppendUnicodeEscape(std::string& out, char32_t code_point) {
  std::string digits;
  // Digits come out lowest first, so each goes in front. 0xE9 gives 9, E and then two zeros to
  // reach four: 00E9; 0x1F600 runs on to five.
  for (char32_t rest = code_point; rest != 0 || digits.size() < 4; rest >>= 4) {
    digits.insert(digits.begin(), "0123456789ABCDEF"[rest & 0xF]);
  }
  out += "\\[u" + digits + "]";
}

}  // namespace

std::string TroffEscape(std::string_view text, bool at_line_start) {
  std::string out;
  out.reserve(text.size());
  bool line_start = at_line_start;
  while (!text.empty()) {
    const char c = text.front();
    // The guard goes in before the character itself is handled, so a leading tab becomes \& and
    // then a blank.
    if (line_start && (c == '.' || c == '\'' || c == ' ' || c == '\t')) out += "\\&";
    line_start = c == '\n';
    if (static_cast<unsigned char>(c) >= 0x80) {
      const base::Utf8Char decoded = base::DecodeUtf8(text);
      const char32_t code_point = decoded.status == base::Utf8Status::kValid
                                      ? decoded.code_point
                                      : base::kReplacementCharacter;
      AppendUnicodeEscape(out, code_point);
      // An ill-formed sequence is skipped by the length the decoder reports, so the cut-off bytes
      // e2 82 give a single U+FFFD.
      text.remove_prefix(decoded.length);
      continue;
    }
    text.remove_prefix(1);
    switch (c) {
      case '\\':
        out += "\\(rs";
        break;
      case '-':
        out += "\\-";
        break;
      case '"':
        out += "\\(dq";
        break;
      case '\t':
        out += ' ';
        break;
      case '\n':
        out += '\n';
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
        break;
    }
  }
  return out;
}

}  // namespace crv::cli
