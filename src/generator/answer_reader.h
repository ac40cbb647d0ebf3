// Reading the generator service's answer. Push keeps the whole answer as a
// record (DecodePushResponse). The operations read it without copying its
// large strings: by the same record rules, from a text whose long string
// values were lifted out, and those values stay in the body until they are
// needed; so reading an answer costs little beyond the body. The lifting is
// done while the answer arrives, which also ends the transfer as soon as
// the text cannot be an answer, or once its first value (all that is read
// of it) is complete.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/records.h"
#include "generator/answer_scanner.h"
#include "generator/answer_string.h"
#include "net/http_client.h"

namespace crv::generator {

// Reads the service's answer as a record: the first JSON value of `body`;
// whatever follows it is ignored. An empty body fails with "EOF".
Result<config::PushResponse> DecodePushResponse(std::string_view body);

struct AnswerResult {
  AnswerString type;
  AnswerString content;
};

struct Answer {
  // nullopt when the answer had no "results" list (absent or null).
  std::optional<std::vector<AnswerResult>> results;
};

// Reads an answer of the service that a request shows it while it arrives
// (as its answer observer). Only a 2xx answer is looked at: any other is
// handed back whole for its own message.
class AnswerReader : public net::AnswerObserver {
 public:
  void Head(int status_code) override;
  bool Piece(std::string_view bytes) override;

  // Reads the first JSON value of `body`, the body as it came, as the
  // service's answer, by the same rules and with the same failures as
  // DecodePushResponse. What the reader was not shown of it is read
  // now. The result refers into `body`, which must outlive it.
  Result<Answer> Read(std::string_view body);

 private:
  AnswerScanner scanner_;
  bool scanning_ = true;
};

// Reads `body`, whole, as AnswerReader::Read does.
Result<Answer> ReadAnswer(std::string_view body);

}  // namespace crv::generator
