/*
 * Scans an answer's body, in pieces as it arrives or all at once, then decodes a shortened text
 * and ties the lifted strings back to the body.
 */
#include "cmd/api_answer.h"

#include "config/records.h"

namespace crv::cmd {

// Starts a new answer. Outside 200 to 299, Piece accepts bytes without scanning them.
void AnswerReader::Head(int status_code) {
  scanner_ = codec::AnswerScanner();
  scanning_ = status_code >= 200 && status_code <= 299;
}

bool AnswerReader::Piece(std::string_view bytes) { return !scanning_ || scanner_.Feed(bytes); }

Result<Answer> AnswerReader::Read(std::string_view body) {
  // Only the length is compared, so `body` must begin with the bytes already fed. A shorter body
  // cannot, and is scanned afresh.
  if (scanner_.Taken() > body.size()) scanner_ = codec::AnswerScanner();
  scanner_.Feed(body.substr(scanner_.Taken()));
  const codec::LiftedJson skeleton = scanner_.Lift(body);
  auto response = config::DecodePushResponse(skeleton.text);
  if (!response) return std::unexpected(response.error());
  Answer answer;
  if (response->Results) {
    answer.results.emplace();
    answer.results->reserve(response->Results->size());
    for (config::PushResult& result : *response->Results) {
      answer.results->push_back({codec::ResolveLifted(std::move(result.Type), skeleton),
                                 codec::ResolveLifted(std::move(result.Content), skeleton)});
    }
  }
  return answer;
}

Result<Answer> ReadAnswer(std::string_view body) { return AnswerReader().Read(body); }

}  // namespace crv::cmd
