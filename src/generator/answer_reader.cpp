/*
 * Decodes the generator's answer, either whole into a record or piece by piece through a scanner.
 * Head picks by status whether Piece feeds the scanner or collects the body; Read then decodes the
 * scanner's skeleton and puts the lifted strings back in place of their markers.
 */
#include "generator/answer_reader.h"

#include <utility>

#include "codec/json_reader.h"
#include "config/records_json.h"

namespace crv::generator {

Result<config::PushResponse> DecodePushResponse(std::string_view body) {
  config::PushResponse response;
  if (auto read = config::ReadPushResponseText(body, response); !read) {
    return std::unexpected(read.error());
  }
  return response;
}

void AnswerReader::Head(int status_code) {
  shown_ = true;
  // A new scanner drops whatever an earlier, abandoned answer had left, so a repeated transfer
  // starts at offset 0.
  scanner_ = AnswerScanner(output_);
  scanning_ = status_code >= 200 && status_code <= 299;
  other_body_.clear();
}

bool AnswerReader::Piece(std::string_view bytes) {
  if (scanning_) return scanner_.Feed(bytes);
  other_body_.append(bytes);
  return true;
}

Result<Answer> AnswerReader::Read(std::string_view body) {
  if (!shown_) scanner_.Feed(body);
  // The skeleton is taken before the fault is asked for, because taking it can end a trailing
  // number and find that one too large.
  LiftedJson skeleton = scanner_.TakeSkeleton();
  if (const std::optional<uint64_t> fault = scanner_.Fault()) {
    return Fail("invalid JSON at offset " + std::to_string(*fault));
  }
  auto response = DecodePushResponse(skeleton.text);
  if (!response) return std::unexpected(response.error());
  // Stored in the member first: the resolved strings refer to it after this function returns.
  lifted_ = std::move(skeleton.lifted);
  Answer answer;
  if (response->Results) {
    answer.results.emplace();
    answer.results->reserve(response->Results->size());
    for (config::PushResult& result : *response->Results) {
      answer.results->push_back({ResolveLifted(std::move(result.Type), lifted_),
                                 ResolveLifted(std::move(result.Content), lifted_)});
    }
  }
  return answer;
}

}  // namespace crv::generator
