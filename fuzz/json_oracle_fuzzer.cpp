// The JSON tokenizer against a well-kept JSON library, here only as an
// oracle (the program does not link it): on every text, both accept it or
// both refuse it, and what both accept reads to the same events, but for
// what the program reads on purpose otherwise:
//   - ill-formed UTF-8 and escaped surrogates without their partner read as
//     U+FFFD where the library refuses the text;
//   - a number too large for a double is a number where the library refuses
//     it (the program takes a number's size into account only where a field
//     takes it);
//   - the library ends the text at a NUL byte, where the program takes NUL
//     after a stored value as the error it is;
//   - the library skips a leading byte-order mark, which the program refuses;
//   - the program refuses nesting deeper than codec::kMaxJsonDepth.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "codec/json_tokenizer.h"
#include "codec/json_writer.h"
#include "fuzz_check.h"
#include "json_events.h"

namespace crv::fuzz {
namespace {

using nlohmann::json;

// The library's events written as CanonicalJson writes the tokenizer's.
class OracleJson {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() {
    writer_.Null();
    return true;
  }
  bool boolean(bool value) {
    writer_.Bool(value);
    return true;
  }
  bool number_integer(number_integer_t value) {
    writer_.Int(value);
    return true;
  }
  bool number_unsigned(number_unsigned_t value) {
    if (value <= static_cast<uint64_t>(INT64_MAX)) {
      writer_.Int(static_cast<int64_t>(value));
    } else {
      writer_.Raw(std::to_string(value));
    }
    return true;
  }
  bool number_float(number_float_t /*value*/, const string_t& text) {
    writer_.Raw(text.size() > codec::JsonNumber::kTextLimit ? "0" : text);
    return true;
  }
  bool string(string_t& value) {
    writer_.String(value);
    return true;
  }
  bool binary(binary_t& /*value*/) { return false; }
  bool start_object(std::size_t /*size*/) {
    writer_.BeginObject();
    return true;
  }
  bool key(string_t& key) {
    writer_.Key(key);
    return true;
  }
  bool end_object() {
    writer_.EndObject();
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    writer_.BeginArray();
    return true;
  }
  bool end_array() {
    writer_.EndArray();
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& str() const { return writer_.str(); }
  const std::string& error() const { return error_; }

 private:
  codec::JsonWriter writer_;
  std::string error_;
};

}  // namespace
}  // namespace crv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using crv::fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  crv::fuzz::CanonicalJson ours;
  crv::codec::JsonTokenizer tokenizer(ours, crv::codec::JsonEnding::kDocument);
  tokenizer.Feed(text);
  const crv::Result<void> verdict = tokenizer.Finish();

  crv::fuzz::OracleJson oracle;
  bool accepted = false;
  try {
    accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &oracle,
                                         nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const nlohmann::json::exception& error) {
    accepted = false;
  }

  if (verdict && accepted) {
    Check(ours.str() == oracle.str(), "what both accept reads alike");
    return 0;
  }
  if (verdict) {
    // Refused by the library only: a repair, or a number beyond a double.
    const std::string& why = oracle.error();
    Check(!crv::base::IsValidUtf8(text) || why.find("surrogate") != std::string::npos ||
              why.find("number overflow") != std::string::npos,
          "the library refuses only what the program reads on purpose");
    return 0;
  }
  if (accepted) {
    const std::string& why = verdict.error().message;
    Check(text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF") ||
              why == "invalid JSON: nested too deeply",
          "the program refuses only what it refuses on purpose");
  }
  return 0;
}
