// Where a streaming encoder puts its output: the zip writer writes into a
// sink, and the base64 encoder is one. Sinks over memory cannot fail short of
// running out of it, which throws std::bad_alloc as std::string does.
#pragma once

#include <string>
#include <string_view>

namespace crv::codec {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Appends everything to a string owned by the caller, which must outlive it.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

}  // namespace crv::codec
