// Reading the generator service's answer without copying its large strings:
// the answer is read by the usual record rules (config::DecodePushResponse)
// from a text whose long string values were lifted out, and those values stay
// in the body until they are needed; so reading an answer costs little beyond
// the body.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "codec/answer_string.h"

namespace crv::cmd {

struct AnswerResult {
  codec::AnswerString type;
  codec::AnswerString content;
};

struct Answer {
  // nullopt when the answer had no "results" list (absent or null).
  std::optional<std::vector<AnswerResult>> results;
};

// Reads the first JSON value of `body` as the service's answer, by the same
// rules and with the same failures as config::DecodePushResponse. The result
// refers into `body`, which must outlive it.
Result<Answer> ReadAnswer(std::string_view body);

}  // namespace crv::cmd
