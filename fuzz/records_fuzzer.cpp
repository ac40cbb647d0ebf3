// The stored records and the service's answer read by the program's record
// reader: what it accepts, the writer must give back in a form that reads to
// the same record: read, write, read again yields the same text, with a
// last push and an absent list kept apart.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/json_writer.h"
#include "config/records.h"
#include "config/records_json.h"
#include "fuzz_check.h"
#include "generator/answer_reader.h"

namespace crv::fuzz {
namespace {

void CheckRecordRoundTrips(std::string_view text) {
  if (Result<config::Authorization> read = config::ParseAuthorizationFile(text)) {
    const std::string once = config::AuthorizationFileText(*read);
    Result<config::Authorization> again = config::ParseAuthorizationFile(once);
    Check(again.has_value(), "a written authorization reads back");
    Check(config::AuthorizationFileText(*again) == once, "authorization round trip");
  }
  if (Result<config::ProjectConfigWithPush> read = config::ParseProjectConfigFile(text)) {
    const std::string once = config::ProjectConfigWithPushFileText(*read);
    Result<config::ProjectConfigWithPush> again = config::ParseProjectConfigFile(once);
    Check(again.has_value(), "a written project config reads back");
    Check(config::ProjectConfigWithPushFileText(*again) == once, "project config round trip");
    Check(again->LastPush.has_value() == read->LastPush.has_value(), "lastPush kept or left out");
  }
  if (Result<config::PushResponse> read = generator::DecodePushResponse(text)) {
    codec::JsonWriter writer;
    config::WritePushResponse(writer, *read);
    const std::string once = writer.Take();
    Result<config::PushResponse> again = generator::DecodePushResponse(once);
    Check(again.has_value(), "a written answer reads back");
    Check(again->Results.has_value() == read->Results.has_value(), "null and [] kept apart");
    codec::JsonWriter rewriter;
    config::WritePushResponse(rewriter, *again);
    Check(rewriter.str() == once, "answer round trip");
  }
}

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  crv::fuzz::CheckRecordRoundTrips(text);
  return 0;
}
