// The generator's answer as `generate` reads it, as it arrives in pieces cut
// anywhere and keeping only what its meaning needs, against the plain record
// reader: both accept and refuse the same bodies, with the same messages
// (but for the wording of a text that is not JSON at all), and mean the same
// (no list, no results, the first type, the contents an "error" shows);
// reading stops no later than the reader needs; and the base64 verdict and
// the file, decoded into the output as the answer arrives or from the kept
// text, are those that the rules taken one character at a time give for the
// string's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base64_rules.h"
#include "config/records.h"
#include "fuzz_check.h"
#include "generator/answer_reader.h"
#include "generator/testing/recording_output.h"
#include "json_events.h"

namespace crv::fuzz {
namespace {

// The file of a base64 content: checked, then taken from the output when it
// was decoded there while the answer arrived, else decoded from its text.
void CheckFile(const generator::AnswerString& value, const std::string& expected,
               const generator::RecordingOutput& output) {
  const RuleDecoded rules = DecodeByRules(expected);
  const Result<void> checked = value.CheckBase64();
  Check(checked.has_value() == rules.finished, "well-formed base64 where the rules say");
  if (!checked) {
    Check(checked.error().message == "malformed base64 at offset " + std::to_string(rules.offset),
          "malformed base64 at the offset the rules give");
    return;
  }
  if (value.InOutput()) {
    Check(!value.OutputFailed(), "a recording output takes every byte");
    Check(output.bytes == rules.bytes, "decoded as it arrived as the rules decode the text");
    return;
  }
  Check(value.Text() == expected, "the kept file reads as the record's");
  generator::RecordingOutput decoded;
  Check(value.WriteBase64Decoded(decoded).has_value(), "decoding into memory never fails");
  Check(decoded.bytes == rules.bytes, "decoded from the text as the rules decode it");
}

// The operations tell apart only these types.
std::string Word(const std::string& type) {
  return type == "boolean" || type == "error" || type == "base64" ? type : "another";
}

void CheckSame(const Result<generator::Answer>& answer, const Result<config::PushResponse>& record,
               const generator::RecordingOutput& output) {
  Check(answer.has_value() == record.has_value(), "both readers accept the same bodies");
  if (!answer) {
    Check(answer.error().message == record.error().message, "both readers fail alike");
    return;
  }
  Check(answer->results.has_value() == record->Results.has_value(), "absent list seen alike");
  if (!answer->results) return;
  Check(answer->results->empty() == record->Results->empty(), "no results seen alike");
  if (answer->results->empty()) return;
  const std::string type = record->Results->front().Type;
  Check(Word(answer->results->front().type) == Word(type), "the first type seen alike");
  if (type == "base64") {
    CheckFile(answer->results->front().content, record->Results->front().Content, output);
  }
  if (type != "error") return;
  Check(answer->results->size() == record->Results->size(), "an error shows every result");
  for (size_t i = 0; i < answer->results->size(); ++i) {
    const generator::AnswerString& content = (*answer->results)[i].content;
    // The first result's file, decoded before a later type made it an error,
    // has no text left: such an answer is refused as an unexpected output.
    Check(content.HasText() || (i == 0 && content.InOutput()), "an error's contents are kept");
    if (content.HasText()) {
      Check(content.Text() == (*record->Results)[i].Content, "a content reads as the record's");
    }
  }
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using crv::fuzz::Check;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const crv::Result<crv::config::PushResponse> record = crv::generator::DecodePushResponse(body);

  // The body whole, as a client that shows no pieces hands it over.
  {
    crv::generator::RecordingOutput output;
    crv::generator::AnswerReader whole(&output);
    crv::fuzz::CheckSame(whole.Read(body), record, output);
  }

  // The body in pieces, as it arrives; what the reader was not shown before
  // it had enough words only the reader's message of a fault.
  crv::generator::RecordingOutput output;
  crv::generator::AnswerReader reader(&output);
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
  // What was read decides as the whole body does.
  crv::generator::AnswerReader cut_reader;
  const crv::Result<crv::generator::Answer> cut = cut_reader.Read(body.substr(0, shown));
  Check(cut.has_value() == record.has_value(), "what was read accepts as the whole body does");
  crv::fuzz::CheckSame(reader.Read(""), record, output);
  return 0;
}
