#include "generator/answer_reader.h"

#include <utility>

#include "config/records_json.h"

namespace crv::generator {
namespace {

// No type word the answer's meaning knows is longer.
constexpr size_t kTypeLimit = 64;
// A decoded file goes to the output in pieces of about this size.
constexpr size_t kDecodedPiece = size_t{128} << 10;

}  // namespace

Result<config::PushResponse> DecodePushResponse(std::string_view body) {
  config::PushResponse response;
  if (auto read = config::ReadPushResponseText(body, response); !read) {
    return std::unexpected(read.error());
  }
  return response;
}

AnswerReader::AnswerReader(GeneratedOutput* output) : output_(output) {
  root_.Array(
      "results",
      [this] {
        answer_.results.emplace();
        next_index_ = 0;
        keep_all_ = false;
      },
      [this] { return ResultReader(); });
  Start();
}

AnswerReader::~AnswerReader() = default;

void AnswerReader::Start() {
  answer_ = Answer();
  next_index_ = 0;
  keep_all_ = false;
  keep_current_ = false;
  in_output_.reset();
  reading_ =
      std::make_unique<codec::RecordReading>(root_, "response", codec::JsonEnding::kFirstValue);
}

codec::ObjectReader AnswerReader::ResultReader() {
  const size_t index = next_index_++;
  // The first result is whole before the second starts: its type is known.
  if (index == 1) keep_all_ = answer_.results->front().type == "error";
  keep_current_ = index == 0 || keep_all_;
  // A result without a content member shows an empty one.
  if (keep_current_) answer_.results->emplace_back().content = AnswerString::FromText("");
  return codec::ObjectReader().Stream("type", type_sink_).Stream("content", content_sink_);
}

AnswerResult* AnswerReader::Current() { return keep_current_ ? &answer_.results->back() : nullptr; }

void AnswerReader::TypeSink::Begin() {
  if (AnswerResult* result = reader_.Current()) result->type.clear();
}

void AnswerReader::TypeSink::Piece(std::string_view text) {
  AnswerResult* result = reader_.Current();
  if (result == nullptr || result->type.size() > kTypeLimit) return;
  result->type.append(text.substr(0, kTypeLimit + 1 - result->type.size()));
}

void AnswerReader::ContentSink::Begin() {
  AnswerResult* result = reader_.Current();
  use_ = Use::kDrop;
  if (result == nullptr) return;
  const bool first = reader_.next_index_ == 1;
  if (!first || result->type != "base64") {
    use_ = Use::kKeep;
    result->content = AnswerString::FromText("");
    return;
  }
  // Only checked without an output: nothing would look at it.
  result->content = AnswerString();
  if (reader_.output_ == nullptr) return;
  // From here on the output holds this content's bytes: what it held before
  // is given back.
  use_ = Use::kDecode;
  auto decoded = std::make_shared<DecodedContent>();
  if (reader_.in_output_) reader_.in_output_->in_output = false;
  if (!reader_.output_->Discard()) decoded->output_failed = true;
  reader_.in_output_ = decoded;
  result->content = AnswerString::FromDecoded(decoded);
  decoder_ = codec::Base64Decoder();
  bytes_.clear();
  bytes_.reserve(2 * kDecodedPiece);
}

void AnswerReader::ContentSink::Piece(std::string_view text) {
  switch (use_) {
    case Use::kDrop:
      return;
    case Use::kKeep:
      reader_.answer_.results->back().content.Append(text);
      return;
    case Use::kDecode:
      while (!text.empty()) {
        const std::string_view slice = text.substr(0, kDecodedPiece);
        text.remove_prefix(slice.size());
        decoder_.Decode(slice, bytes_);
        if (bytes_.size() >= kDecodedPiece) Flush();
      }
      return;
  }
}

void AnswerReader::ContentSink::Flush() {
  DecodedContent& decoded = *reader_.in_output_;
  if (!decoded.output_failed && !bytes_.empty()) {
    if (!reader_.output_->Write(bytes_)) decoded.output_failed = true;
  }
  bytes_.clear();
}

void AnswerReader::ContentSink::End() {
  if (use_ != Use::kDecode) return;
  Flush();
  std::string().swap(bytes_);
  reader_.in_output_->well_formed = decoder_.Finish();
  reader_.in_output_->offset = decoder_.Offset();
  use_ = Use::kDrop;
}

void AnswerReader::Head(int status_code) {
  shown_ = true;
  Start();
  scanning_ = status_code >= 200 && status_code <= 299;
  other_body_.clear();
}

bool AnswerReader::Piece(std::string_view bytes) {
  if (scanning_) return reading_->Feed(bytes);
  other_body_.append(bytes);
  return true;
}

Result<Answer> AnswerReader::Read(std::string_view body) {
  if (!shown_) reading_->Feed(body);
  if (auto finished = reading_->Finish(); !finished) return std::unexpected(finished.error());
  return std::move(answer_);
}

}  // namespace crv::generator
