// The generator's answer as `generate` reads it, as it arrives in pieces cut
// anywhere and leaving long strings in the body, against the plain record
// reader: both accept and refuse the same bodies with the same messages and
// see the same strings; reading stops no later than the reader needs; and
// the base64 verdict found on the way and the file decoded straight from the
// body are those that the rules taken one character at a time give for the
// string's text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "base64_rules.h"
#include "config/records.h"
#include "fuzz_check.h"
#include "generator/answer_reader.h"

namespace crv::fuzz {
namespace {

void CheckString(const generator::AnswerString& value, const std::string& expected) {
  Check(value.Text() == expected, "the answer's string reads as the record's");
  const RuleDecoded rules = DecodeByRules(expected);
  const Result<void> checked = value.CheckBase64();
  Check(checked.has_value() == rules.finished, "well-formed base64 where the rules say");
  if (!checked) {
    Check(checked.error().message == "malformed base64 at offset " + std::to_string(rules.offset),
          "malformed base64 at the offset the rules give");
  }
  std::ostringstream out;
  Check(value.WriteBase64Decoded(out).has_value(), "decoding into memory never fails");
  Check(out.str() == rules.bytes, "decoded from the body as the rules decode the text");
}

void CheckSame(const Result<generator::Answer>& answer,
               const Result<config::PushResponse>& record) {
  Check(answer.has_value() == record.has_value(), "both readers accept the same bodies");
  if (!answer) {
    Check(answer.error().message == record.error().message, "both readers fail alike");
    return;
  }
  Check(answer->results.has_value() == record->Results.has_value(), "absent list seen alike");
  if (!answer->results) return;
  Check(answer->results->size() == record->Results->size(), "same number of results");
  for (size_t i = 0; i < answer->results->size(); ++i) {
    CheckString((*answer->results)[i].type, (*record->Results)[i].Type);
    CheckString((*answer->results)[i].content, (*record->Results)[i].Content);
  }
}

// Piece sizes drawn from the body itself, so that a crash replays: mostly
// small, now and then large, and empty pieces too.
class Cutter {
 public:
  explicit Cutter(std::string_view body) {
    for (char c : body) state_ = (state_ ^ static_cast<uint8_t>(c)) * 0x100000001B3;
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

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using crv::fuzz::Check;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const crv::Result<crv::config::PushResponse> record = crv::generator::DecodePushResponse(body);

  // The body whole, as a client that shows no pieces hands it over.
  crv::fuzz::CheckSame(crv::generator::ReadAnswer(body), record);

  // The body in pieces, as it arrives; what the reader was not shown before
  // it had enough words only the reader's message of a fault.
  crv::generator::AnswerReader reader;
  reader.Head(200);
  crv::fuzz::Cutter cutter(body);
  size_t shown = 0;
  bool reading = true;
  while (reading) {
    const size_t piece = cutter.Next(body.size() - shown);
    reading = reader.Piece(body.substr(shown, piece));
    shown += piece;
    if (shown == body.size()) break;
  }
  // As the client hands it back: the body as far as it was shown.
  crv::generator::AnswerReader cut_reader;
  cut_reader.Head(200);
  cut_reader.Piece(body.substr(0, shown));
  const crv::Result<crv::generator::Answer> cut = cut_reader.Read(body.substr(0, shown));
  Check(cut.has_value() == record.has_value(), "what was read accepts as the whole body does");
  crv::fuzz::CheckSame(reader.Read(body), record);
  return 0;
}
