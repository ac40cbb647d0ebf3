// Quoting of texts inside the front end's messages, in the conventions its
// users know from the message formats: "%q" (a text in double quotes, or a
// letter in single quotes, with backslash escapes) and "%#q" (back-quotes
// where they can hold the text unchanged). Invalid UTF-8 is never copied raw
// into a quoted text, so a message can always be read back unambiguously.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace crv::cli {

// "%q" for a text: double quotes; '"' and '\\' escaped; \a \b \f \n \r \t \v;
// other control bytes and invalid UTF-8 bytes as \xNN; non-printable code
// points as \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view text);

// "%q" for one byte: single quotes; '\'' and '\\' escaped. A byte outside
// plain ASCII is not a character by itself and is written as '\xNN'.
std::string QuoteByte(unsigned char byte);

// "%#q" for one text: back-quoted when that shows it exactly, else Quote().
std::string QuoteBackticked(std::string_view text);

// "%#q" for a list of texts: "[" + the QuoteBackticked words joined by
// blanks + "]".
std::string QuoteBacktickedList(const std::vector<std::string>& words);

// "%v" for a list of texts: "[" + the words joined by blanks + "]".
std::string PlainList(const std::vector<std::string>& words);

}  // namespace crv::cli
