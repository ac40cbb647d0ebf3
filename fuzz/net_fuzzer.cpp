// What the HTTP clients read before and after a request: the status line of
// an answer, the request address, header names and the method word. One
// input line each; every line is tried as all of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fuzz_check.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "net/request_front.h"
#include "net/request_words.h"
#include "net/url.h"

namespace crv::fuzz {
namespace {

// A refused line passes at once; the checks below bind accepted lines only.
void CheckStatusLine(std::string_view line) {
  const std::optional<net::StatusLine> status = net::ParseStatusLine(line);
  if (!status) return;
  Check(line.starts_with("HTTP/"), "only HTTP status lines");
  Check(status->code >= 0 && status->code <= 999, "three digits");
  const std::string_view reason = status->reason;
  Check(!reason.starts_with(' ') && !reason.starts_with('\t') && !reason.ends_with(' ') &&
            !reason.ends_with('\t'),
        "the reason is trimmed");
  // For a line read as code 404 and reason "Not Found", the text must begin with "404" and end
  // with " Not Found". The code is compared as a plain number, so 7 is looked for as "7", not
  // "007".
  const std::string text = net::StatusText(*status);
  Check(text.starts_with(std::to_string(status->code)), "the text begins with the code");
  Check(reason.empty() || text.ends_with(" " + std::string(reason)),
        "the text ends with the reason");
}

// Blanks, control bytes, DEL and bytes from 0x80 up fail the range test. "%" passes, so escapes
// already written into an address are accepted.
bool SentAsIs(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7f && c != '#' && c != '"' && c != '<' && c != '>' && c != '\\' &&
         c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
}

// The shown form is checked before parsing, so it must hold for text that is no valid address too.
void CheckAddress(std::string_view text) {
  const std::string shown = net::AddressWithoutQuery(text);
  Check(text.starts_with(shown) && shown.find_first_of("?#") == std::string::npos,
        "the address shown is the text up to its query");

  const Result<net::Url> url = net::Url::Parse(text);
  if (!url) {
    Check(!url.error().message.empty(), "a refusal says why");
    return;
  }
  // This string owns the bytes that `wire` and its pieces view.
  const std::string wire_text = url->wire();
  const std::string_view wire = wire_text;
  const std::string_view scheme = url->is_https() ? "https://" : "http://";
  Check(wire.starts_with(scheme), "the scheme");
  const size_t path = wire.find('/', scheme.size());
  Check(path != std::string_view::npos, "a path, \"/\" at least");
  // The host is searched for, not compared, since the authority may also hold a port.
  Check(wire.substr(scheme.size(), path - scheme.size()).find(url->host()) != std::string::npos,
        "the host is in the authority");
  for (char c : wire.substr(path)) Check(SentAsIs(c), "path and query are escaped");
  Check(url->has_query() == (wire.find('?') != std::string_view::npos),
        "a query when one was given");
}

void CheckWords(const std::vector<std::string>& lines) {
  net::HttpRequest request;
  for (const std::string& line : lines) request.headers.push_back({line, "value"});
  for (const std::string& line : lines) {
    net::HttpRequest failed;
    failed.method = line;
    failed.url = "https://h/p?secret";
    const std::string message = net::RequestFailure(failed, "cause").error().message;
    // Folding ASCII case keeps the length, so the method word is as long as the line. A message
    // shorter than the line fails the comparison first, which keeps the second `substr` within
    // range.
    const std::string word = message.substr(0, line.size());
    Check(base::EqualsIgnoringCase(word, line) &&
              message.substr(line.size()) == " \"https://h/p\": cause",
          "the failure names the method in other letter case and the address without query");
    // The header was stored as the line spells it and is looked up as the message spells it.
    Check(net::HasHeader(request, word), "header names are found ignoring case");
  }
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The whole input as one status line too: curl hands over lines with
  // their line ends.
  crv::fuzz::CheckStatusLine(input);
  const std::vector<std::string> lines = crv::fuzz::SplitLines(input);
  for (const std::string& line : lines) {
    crv::fuzz::CheckStatusLine(line);
    crv::fuzz::CheckAddress(line);
  }
  // The lines go in together because one request carries them all as header names.
  crv::fuzz::CheckWords(lines);
  return 0;
}
