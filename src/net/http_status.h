// Status lines of HTTP answers: reading one, and the standard reason phrase
// for answers whose status line carries none (HTTP/2 never does).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crv::net {

struct StatusLine {
  int code = 0;
  std::string reason;  // empty when the line has none
};

// Reads "HTTP/1.1 404 Not Found\r\n" or "HTTP/2 404 \r\n"; nullopt for any
// other header line.
std::optional<StatusLine> ParseStatusLine(std::string_view line);

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view StandardReasonPhrase(int code);

// The status as shown to users: "404 Not Found", falling back to the standard
// phrase when the line gave none.
std::string StatusText(const StatusLine& line);

}  // namespace crv::net
