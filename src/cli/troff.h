// Plain text made safe as troff input, for the manual page: whatever the
// help texts hold reaches the reader as it was written, and never as a
// request, an escape or a macro argument boundary.
#pragma once

#include <string>
#include <string_view>

namespace crv::cli {

// `text` as troff input: the backslash, the hyphen-minus (which troff would
// set as a typographic hyphen, breaking copied option names) and the double
// quote written as escapes; every character outside ASCII as its Unicode
// escape (an ill-formed UTF-8 sequence as U+FFFD); a tab as a blank and
// other control characters dropped. A line that would start with a control
// character ("." or "'") or a blank is guarded with \&, so it stays text;
// `at_line_start` false says the text continues a line already begun, so
// its first character needs no guard. Line ends are kept.
std::string TroffEscape(std::string_view text, bool at_line_start = true);

}  // namespace crv::cli
