#include "generator/answer_reader.h"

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
  scanner_ = AnswerScanner();
  scanning_ = status_code >= 200 && status_code <= 299;
}

bool AnswerReader::Piece(std::string_view bytes) { return !scanning_ || scanner_.Feed(bytes); }

Result<Answer> AnswerReader::Read(std::string_view body) {
  if (scanner_.Taken() > body.size()) scanner_ = AnswerScanner();
  scanner_.Feed(body.substr(scanner_.Taken()));
  const LiftedJson skeleton = scanner_.Lift(body);
  auto response = DecodePushResponse(skeleton.text);
  if (!response) return std::unexpected(response.error());
  Answer answer;
  if (response->Results) {
    answer.results.emplace();
    answer.results->reserve(response->Results->size());
    for (config::PushResult& result : *response->Results) {
      answer.results->push_back({ResolveLifted(std::move(result.Type), skeleton),
                                 ResolveLifted(std::move(result.Content), skeleton)});
    }
  }
  return answer;
}

Result<Answer> ReadAnswer(std::string_view body) { return AnswerReader().Read(body); }

}  // namespace crv::generator
