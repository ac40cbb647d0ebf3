// Reading the generator service's answer. Push keeps the whole answer as a
// record (DecodePushResponse). The operations read it while it arrives,
// keeping none of the body: by the same record rules, from the skeleton the
// scanner builds of what the answer's meaning needs (see
// generator/answer_scanner.h), with long string values kept, decoded into
// the output, or dropped, as their place asks. Reading while the answer
// arrives also ends the transfer as soon as the text cannot be an answer,
// or once its first value (all that is read of it) is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/records.h"
#include "generator/answer_scanner.h"
#include "generator/answer_string.h"
#include "generator/generated_output.h"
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
  // nullopt when the answer had no "results" list (absent or null). Holds
  // the first result, and the later ones only when the first one's type is
  // "error": the others are never looked at.
  std::optional<std::vector<AnswerResult>> results;
};

// Reads an answer of the service that a request shows it while it arrives
// (as its answer observer, which takes the body). Only a 2xx answer is
// scanned; the body of any other is kept whole for its own message.
class AnswerReader : public net::AnswerObserver {
 public:
  // The first result's base64 content is decoded into `output` while it
  // arrives (see AnswerScanner); none: only checked. The output must outlive
  // the reader.
  explicit AnswerReader(GeneratedOutput* output = nullptr) : output_(output), scanner_(output) {}

  void Head(int status_code) override;
  bool Piece(std::string_view bytes) override;

  // Reads the first JSON value of the 2xx answer as the service's answer,
  // by the same rules and with the same failures as DecodePushResponse,
  // but for the wording of a text that is not JSON ("invalid JSON at
  // offset N"). `body` is the body as the client handed it back: read now
  // when the reader was shown nothing of the answer, else ignored (the
  // client kept none of it). The result refers to strings the reader owns
  // and must not outlive it. Call once.
  Result<Answer> Read(std::string_view body);

  // Whether the reader was shown the answer.
  bool Shown() const { return shown_; }
  // The body of a shown answer outside 2xx.
  std::string TakeOtherBody() { return std::move(other_body_); }

 private:
  GeneratedOutput* output_;
  AnswerScanner scanner_;
  bool shown_ = false;
  bool scanning_ = true;
  std::string other_body_;
  std::vector<LiftedString> lifted_;
};

}  // namespace crv::generator
