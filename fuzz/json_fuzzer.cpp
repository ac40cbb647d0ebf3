// The JSON reader under the stored records and the service's answer. What
// the reader accepts, the writer must give back in a form that reads to the
// same thing: write, read, write again yields the same text, for any value
// and for each record. A record read straight from the text must be the one
// read from the text's tree, error and all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "config/records.h"
#include "config/records_json.h"
#include "fuzz_check.h"
#include "generator/answer_reader.h"

namespace crv::fuzz {
namespace {

using codec::JsonValue;

// Recurses through the value, one writer call per scalar and a Begin/End pair around each array or
// object. The getters return results that are dereferenced unchecked, which holds because the
// switch has already fixed the kind.
void WriteValue(codec::JsonWriter& writer, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      writer.Null();
      break;
    case JsonValue::Kind::kBool:
      writer.Bool(*value.GetBool("value"));
      break;
    case JsonValue::Kind::kNumber:
      // The order matters: signed first, then unsigned, then double as the last resort.
      // 9223372036854775808 is one past the int64_t maximum, so it can only be kept exactly by the
      // unsigned branch; as a double, large integers could lose digits.
      if (Result<int64_t> n = value.GetInt64("value")) {
        writer.Int(*n);
      } else if (Result<uint64_t> u = value.GetUint64("value")) {
        writer.Uint(*u);
      } else {
        // "-0" reads back as the integer 0: only the sign of a zero is lost.
        const double number = *value.GetDouble("value");
        // Negative zero compares equal to 0, so this test catches both signs and writes a plain
        // 0.0. Otherwise the first text could carry a sign that the second one lacks.
        writer.Double(number == 0 ? 0.0 : number);
      }
      break;
    case JsonValue::Kind::kString:
      writer.String(*value.GetString("value"));
      break;
    case JsonValue::Kind::kArray:
      writer.BeginArray();
      for (const JsonValue& element : value.elements()) WriteValue(writer, element);
      writer.EndArray();
      break;
    case JsonValue::Kind::kObject:
      writer.BeginObject();
      // Members go out in the order the value holds them, with no sorting here, so a reader that
      // changed their order would show up as a different text.
      for (const codec::JsonMember& member : value.members()) {
        writer.Key(member.key);
        WriteValue(writer, member.value);
      }
      writer.EndObject();
      break;
  }
}

// The written text stands in for the value wherever two values are compared, so no equality on
// JsonValue is needed.
std::string Written(const JsonValue& value) {
  codec::JsonWriter writer;
  WriteValue(writer, value);
  return writer.Take();
}

void CheckValueRoundTrip(std::string_view text) {
  Result<JsonValue> document = codec::ParseJsonDocument(text);
  // Parsed before the early return, so the first-value reader runs on refused documents too. Its
  // result is judged only when the whole document is accepted; the reverse is not demanded.
  Result<JsonValue> first = codec::ParseFirstJsonValue(text);
  if (!document) return;
  Check(first.has_value(), "a whole document also reads as a first value");
  const std::string once = Written(*document);
  Check(Written(*first) == once, "document and first value read alike");

  Result<JsonValue> again = codec::ParseJsonDocument(once);
  Check(again.has_value(), "written JSON reads back");
  // Compared with the first written text, not the input, whose spacing or escapes may legitimately
  // differ.
  Check(Written(*again) == once, "write, read, write gives the same text");

  Result<JsonValue> indented = codec::ParseJsonDocument(codec::IndentJson(once));
  Check(indented.has_value(), "indented JSON reads back");
  Check(Written(*indented) == once, "indenting changes no value");
}

// Success becomes the empty string, so a single comparison covers both the verdict and the
// message. The value is never touched, which lets this serve Result<void> as well.
template <class T>
std::string ErrorOf(const Result<T>& result) {
  return result ? "" : result.error().message;
}

void CheckStraightReadsMatchTreeReads(std::string_view text) {
  const Result<JsonValue> document = codec::ParseJsonDocument(text);
  const Result<JsonValue> first = codec::ParseFirstJsonValue(text);
  // A parse failure is passed on as the read's own error, so text that is not JSON is also
  // compared message for message.
  const auto tree_read = [](const Result<JsonValue>& tree, auto read) -> Result<void> {
    if (!tree) return std::unexpected(tree.error());
    return read(*tree);
  };

  config::Authorization from_tree;
  const Result<void> authorization_tree = tree_read(document, [&](const JsonValue& value) {
    return config::ReadAuthorization(value, from_tree);
  });
  const Result<config::Authorization> authorization = config::ParseAuthorizationFile(text);
  Check(ErrorOf(authorization) == ErrorOf(authorization_tree),
        "authorization: same error both ways");
  // The tree's record is filled through a reference and may be incomplete after a failure. It is
  // used only here, where equal errors imply that both reads succeeded.
  if (authorization) {
    Check(config::AuthorizationFileText(*authorization) == config::AuthorizationFileText(from_tree),
          "authorization: same record both ways");
  }

  config::ProjectConfigWithPush project_tree;
  const Result<void> project_tree_read = tree_read(document, [&](const JsonValue& value) {
    return config::ReadProjectConfigWithPush(value, project_tree);
  });
  const Result<config::ProjectConfigWithPush> project = config::ParseProjectConfigFile(text);
  Check(ErrorOf(project) == ErrorOf(project_tree_read), "project: same error both ways");
  if (project) {
    Check(config::ProjectConfigWithPushFileText(*project) ==
              config::ProjectConfigWithPushFileText(project_tree),
          "project: same record both ways");
  }

  config::PushResponse answer_tree;
  // The answer is held against the first value in the text, while the two files above are held
  // against the whole document.
  const Result<void> answer_tree_read = tree_read(
      first, [&](const JsonValue& value) { return config::ReadPushResponse(value, answer_tree); });
  const Result<config::PushResponse> answer = generator::DecodePushResponse(text);
  Check(ErrorOf(answer) == ErrorOf(answer_tree_read), "answer: same error both ways");
  if (answer) {
    codec::JsonWriter straight, tree;
    config::WritePushResponse(straight, *answer);
    config::WritePushResponse(tree, answer_tree);
    Check(straight.str() == tree.str(), "answer: same record both ways");
  }
}

// Each record type is tried on the same text independently; a refusal just skips that block.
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
    // Equal texts cannot show this: had the writer dropped lastPush, both texts would lack it and
    // still match. So the reread record is compared with the one first read.
    Check(again->LastPush.has_value() == read->LastPush.has_value(), "lastPush kept or left out");
  }
  if (Result<config::PushResponse> read = generator::DecodePushResponse(text)) {
    codec::JsonWriter writer;
    config::WritePushResponse(writer, *read);
    const std::string once = writer.Take();
    Result<config::PushResponse> again = generator::DecodePushResponse(once);
    Check(again.has_value(), "a written answer reads back");
    // Likewise, a writer turning null into [] would give the same text both times; only the
    // records reveal it.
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
  crv::fuzz::CheckValueRoundTrip(text);
  crv::fuzz::CheckRecordRoundTrips(text);
  crv::fuzz::CheckStraightReadsMatchTreeReads(text);
  return 0;
}
