// Reading the generator service's answer. Push keeps the whole answer as a
// record (DecodePushResponse). The operations read it while it arrives, by
// the same record reader and so by the same rules, keeping of the body only
// what the answer's meaning needs:
//   - the first result, and the later ones only when the first one's type
//     is "error" (their contents are then shown); the others are read by the
//     rules, so that a wrong type in them fails the read, and dropped;
//   - the content of the first result, when a type "base64" comes before it
//     in the result and there is an output, is decoded into the output as it
//     arrives, checked on the way; its text is not kept. Without an output
//     such a content is dropped;
//   - any other content that may be shown or decoded keeps its text;
//   - of a type, no more than any word the answer's meaning knows.
// A later member that replaces a decoded content (a second content, or a
// second results list) gives the output back before its own bytes go there.
// Reading while the answer arrives also ends the transfer as soon as the
// text cannot be an answer, or once its first value (all that is read of
// it) is complete.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "codec/base64.h"
#include "codec/json_reader.h"
#include "config/records.h"
#include "generator/answer_string.h"
#include "generator/generated_output.h"
#include "net/http_client.h"

namespace crv::generator {

// Reads the service's answer as a record: the first JSON value of `body`;
// whatever follows it is ignored. An empty body fails with "EOF".
Result<config::PushResponse> DecodePushResponse(std::string_view body);

struct AnswerResult {
  // At most the first 65 bytes: enough to tell every word the answer's
  // meaning knows from any other.
  std::string type;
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
// read; the body of any other is kept whole for its own message.
class AnswerReader : public net::AnswerObserver {
 public:
  // The first result's base64 content is decoded into `output` while it
  // arrives (see above). The output must outlive the reader.
  explicit AnswerReader(GeneratedOutput* output = nullptr);
  ~AnswerReader() override;
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  void Head(int status_code) override;
  bool Piece(std::string_view bytes) override;

  // Reads the first JSON value of the 2xx answer as the service's answer,
  // by the same rules and with the same failures as DecodePushResponse.
  // `body` is the body as the client handed it back: read now when the
  // reader was shown nothing of the answer, else ignored (the client kept
  // none of it). Call once.
  Result<Answer> Read(std::string_view body);

  // Whether the reader was shown the answer.
  bool Shown() const { return shown_; }
  // The body of a shown answer outside 2xx.
  std::string TakeOtherBody() { return std::move(other_body_); }

 private:
  // The type of the result being read, bounded.
  class TypeSink : public codec::JsonStringSink {
   public:
    explicit TypeSink(AnswerReader& reader) : reader_(reader) {}
    void Begin() override;
    void Piece(std::string_view text) override;
    void End() override {}

   private:
    AnswerReader& reader_;
  };
  // The content of the result being read: decoded, kept or dropped.
  class ContentSink : public codec::JsonStringSink {
   public:
    explicit ContentSink(AnswerReader& reader) : reader_(reader) {}
    void Begin() override;
    void Piece(std::string_view text) override;
    void End() override;

   private:
    void Flush();
    enum class Use { kDrop, kKeep, kDecode };
    AnswerReader& reader_;
    Use use_ = Use::kDrop;
    codec::Base64Decoder decoder_;
    std::string bytes_;
  };

  void Start();
  codec::ObjectReader ResultReader();
  // The result being read, when it is kept.
  AnswerResult* Current();

  GeneratedOutput* output_;
  codec::ObjectReader root_;
  std::unique_ptr<codec::RecordReading> reading_;
  TypeSink type_sink_{*this};
  ContentSink content_sink_{*this};
  Answer answer_;
  size_t next_index_ = 0;  // of the next result in the list being read
  bool keep_all_ = false;  // the list's first type is "error"
  bool keep_current_ = false;
  std::shared_ptr<DecodedContent> in_output_;  // the content the output holds
  bool shown_ = false;
  bool scanning_ = true;
  std::string other_body_;
};

}  // namespace crv::generator
