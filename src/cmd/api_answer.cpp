#include "cmd/api_answer.h"

#include "config/records.h"

namespace crv::cmd {

Result<Answer> ReadAnswer(std::string_view body) {
  const codec::LiftedJson skeleton = codec::LiftLongStrings(body);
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

}  // namespace crv::cmd
