// The generator's answer as `generate` reads it, leaving long strings in the
// body, against the plain record reader: both accept and refuse the same
// bodies with the same messages and see the same strings, and the produced
// file decoded straight from the body equals the base64 decoder's output on
// the string's text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "cmd/api_answer.h"
#include "codec/base64.h"
#include "config/records.h"
#include "fuzz_check.h"

namespace crv::fuzz {
namespace {

// What a run of the decoder over the whole text gives: the bytes of every
// group before the first fault.
std::string DecodedUpToFault(std::string_view text) {
  std::string bytes;
  codec::Base64Decoder decoder;
  decoder.Decode(text, bytes);
  return bytes;
}

void CheckString(const codec::AnswerString& value, const std::string& expected) {
  Check(value.Text() == expected, "the answer's string reads as the record's");
  std::ostringstream out;
  Check(value.WriteBase64Decoded(out).has_value(), "decoding into memory never fails");
  Check(out.str() == DecodedUpToFault(expected), "decoded from the body as from the text");
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using crv::fuzz::Check;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  crv::Result<crv::cmd::Answer> answer = crv::cmd::ReadAnswer(body);
  crv::Result<crv::config::PushResponse> record = crv::config::DecodePushResponse(body);
  Check(answer.has_value() == record.has_value(), "both readers accept the same bodies");
  if (!answer) {
    Check(answer.error().message == record.error().message, "both readers fail alike");
    return 0;
  }
  Check(answer->results.has_value() == record->Results.has_value(), "absent list seen alike");
  if (!answer->results) return 0;
  Check(answer->results->size() == record->Results->size(), "same number of results");
  for (size_t i = 0; i < answer->results->size(); ++i) {
    crv::fuzz::CheckString((*answer->results)[i].type, (*record->Results)[i].Type);
    crv::fuzz::CheckString((*answer->results)[i].content, (*record->Results)[i].Content);
  }
  return 0;
}
