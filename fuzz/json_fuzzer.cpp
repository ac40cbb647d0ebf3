// The JSON tokenizer under every reader of the program: a text fed whole and
// the same text cut into pieces anywhere give the same events and the same
// verdict, by either ending; and what it accepts, written back by the
// program's writer, reads to the same thing again, indented or not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/json_tokenizer.h"
#include "codec/json_writer.h"
#include "fuzz_check.h"
#include "json_events.h"

namespace crv::fuzz {
namespace {

struct Tokenized {
  std::string events;
  std::string error;  // "" when the text was JSON
  bool ok = false;
};

Tokenized Whole(std::string_view text, codec::JsonEnding ending) {
  CanonicalJson events;
  codec::JsonTokenizer tokenizer(events, ending);
  tokenizer.Feed(text);
  const Result<void> finished = tokenizer.Finish();
  return {events.str(), finished ? "" : finished.error().message, finished.has_value()};
}

Tokenized InPieces(std::string_view text, codec::JsonEnding ending) {
  CanonicalJson events;
  codec::JsonTokenizer tokenizer(events, ending);
  Cutter cutter(text);
  size_t fed = 0;
  bool taking = true;
  while (taking && fed < text.size()) {
    const size_t piece = cutter.Next(text.size() - fed);
    taking = tokenizer.Feed(text.substr(fed, piece));
    fed += piece;
  }
  const Result<void> finished = tokenizer.Finish();
  return {events.str(), finished ? "" : finished.error().message, finished.has_value()};
}

void CheckCuts(std::string_view text, codec::JsonEnding ending) {
  const Tokenized whole = Whole(text, ending);
  const Tokenized pieces = InPieces(text, ending);
  Check(whole.error == pieces.error, "whole and in pieces: the same verdict");
  Check(whole.events == pieces.events, "whole and in pieces: the same events");
}

void CheckRoundTrip(std::string_view text) {
  const Tokenized document = Whole(text, codec::JsonEnding::kDocument);
  const Tokenized first = Whole(text, codec::JsonEnding::kFirstValue);
  if (!document.ok) return;
  Check(first.ok, "a whole document also reads as a first value");
  Check(first.events == document.events, "document and first value read alike");
  const Tokenized again = Whole(document.events, codec::JsonEnding::kDocument);
  Check(again.ok, "written JSON reads back");
  Check(again.events == document.events, "write, read, write gives the same text");
  const Tokenized indented =
      Whole(codec::IndentJson(document.events), codec::JsonEnding::kDocument);
  Check(indented.ok, "indented JSON reads back");
  Check(indented.events == document.events, "indenting changes no value");
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  crv::fuzz::CheckCuts(text, crv::codec::JsonEnding::kDocument);
  crv::fuzz::CheckCuts(text, crv::codec::JsonEnding::kFirstValue);
  crv::fuzz::CheckRoundTrip(text);
  return 0;
}
