#include "generator/answer_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "config/records.h"

namespace crv::generator {
namespace {

const std::string kLong(5000, 'A');  // long enough to stay in the body

std::string Describe(const config::PushResponse& response) {
  if (!response.Results) return "no list";
  std::string text;
  for (const config::PushResult& result : *response.Results) {
    text.append("[").append(result.Type).append("|").append(result.Content).append("]");
  }
  return text;
}

std::string Describe(const Answer& answer) {
  if (!answer.results) return "no list";
  std::string text;
  for (const AnswerResult& result : *answer.results) {
    text.append("[").append(result.type.Text()).append("|").append(result.content.Text());
    text.append("]");
  }
  return text;
}

TEST(DecodePushResponse, FirstValueOnly) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // "null", the number of results, or the error text
  } cases[] = {
      {"empty body", "", "EOF"},
      {"white space", "\n", "EOF"},
      {"results", R"({"results":[{"type":"boolean","content":"true"}]})", "1"},
      {"no results", R"({})", "null"},
      {"empty results", R"({"results":[]})", "0"},
      {"something after the value", "{\"results\":[]}\n{\"x\":1}garbage", "0"},
      {"cut off", R"({"results":[)", "unexpected EOF"},
      {"wrong type", R"({"results":"x"})", R"(cannot read JSON string as array for "results")"},
  };
  for (const Case& c : cases) {
    auto response = DecodePushResponse(c.body);
    std::string got;
    if (!response) {
      got = response.error().message;
    } else {
      got = response->Results ? std::to_string(response->Results->size()) : "null";
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  auto response = DecodePushResponse(R"({"RESULTS":[{"Type":"base64","CONTENT":"QQ=="}]})");
  ASSERT_TRUE(response && response->Results && response->Results->size() == 1);
  EXPECT_EQ((*response->Results)[0].Type, "base64");
  EXPECT_EQ((*response->Results)[0].Content, "QQ==");
}

// Reading with long values left in the body must give exactly what the plain
// record reader gives, failures included.
TEST(ReadAnswerTest, AgreesWithTheRecordReader) {
  const std::string cases[] = {
      R"({"results":[{"type":"boolean","content":"true"}]})",
      R"({"results":[{"type":"base64","content":")" + kLong + R"("}]} trailing "words)",
      R"({"Results":[{"TYPE":"error","content":")" + kLong + R"("},{"type":"x","content":"y"}]})",
      R"({"results":[{"type":")" + kLong + R"(","content":"c"}]})",
      // A long key is a key, not a value.
      R"({")" + kLong + R"(":"v","results":[{"type":"t","content":"c"}]})",
      R"({"results\u0000":[{"type":"x"}],"results":[{"type":"t","content":"c"}]})",
      // Repeated members: the last one that is not null decides.
      R"({"results":[{"content":")" + kLong + R"("}],"results":[{"content":"short"}]})",
      R"({"results":[{"content":"short"}],"results":[{"content":")" + kLong + R"("}]})",
      R"({"results":[{"content":")" + kLong + R"("}],"results":null})",
      // NUL-holding values, short and long, and text that looks like a marker.
      R"({"results":[{"type":"a\u0000b","content":"\u00001"}]})",
      R"({"results":[{"type":"\\u0000","content":"x\u0000)" + kLong + R"("}]})",
      // Escapes in long values.
      R"({"results":[{"type":"t","content":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00)" + kLong +
          R"("}]})",
      R"({"results":[{"type":"t","content":"\ud800)" + kLong + R"("}]})",
      "{\"results\":[{\"type\":\"t\",\"content\":\"\xC3\x28" + kLong + "\"}]}",
      R"(null)",
      R"({})",
      R"({"results":[]})",
      R"({"other":")" + kLong + R"(","results":[null,{"type":"t"}]})",
      // Failures.
      "",
      "  ",
      R"({"results":[{"type":5,"content":")" + kLong + R"("}]})",
      R"({"results":")" + kLong + R"("})",
      R"({"results":[{"type":"t","content":")" + kLong + R"(")",
      R"({"results":[{"type":"t","content":")" + kLong + R"(\x"}]})",
      "{\"results\":[{\"type\":\"t\",\"content\":\"" + kLong + "\x01\"}]}",
      R"({"results":[{"type":"t","content":")" + kLong + R"(\u12"}]})",
      R"({"results":[{"type":"t","content":")" + kLong + R"(" "x"}]})",
      R"({"results":[{"type":"t","content":")" + kLong,
      "\xEF\xBB\xBF{}",
      // A broken string, short or long, fails for its own fault, not as a
      // cut-off text.
      R"({"results":[{"type":"t","content":"a\u00zz"}]})",
      R"({"results":[{"type":"t","content":"a\u0"}]})",
      R"({"results":[{"type":"t","content":"a\u0)",
      R"({"results":[{"type":"t","content":"a\q"}]})",
      "{\"results\":[{\"type\":\"t\",\"content\":\"a\x1f\"}]}",
      R"({"results":[{"type":"t","content":"a\)",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 120));
    auto expected = DecodePushResponse(body);
    auto read = ReadAnswer(body);
    ASSERT_EQ(read.has_value(), expected.has_value()) << (expected ? "" : expected.error().message);
    if (expected) {
      EXPECT_EQ(Describe(*read), Describe(*expected));
    } else {
      EXPECT_EQ(read.error().message, expected.error().message);
    }
  }
}

TEST(ReadAnswerTest, Base64ContentIsCheckedThenDecodedShortOrLong) {
  // 3 bytes per 4 characters, enough groups to exceed one output piece.
  std::string long_text;
  std::string long_base64;
  std::string plain_base64;
  for (int i = 0; i < 40000; ++i) {
    long_text += "ab?";
    long_base64 += i % 19 == 0 ? "YWI\\u002f\\n" : "YWI/";
    plain_base64 += "YWI/";
  }
  // JSON writers may escape "/" and break lines with escaped CR LF.
  long_base64 += "\\r\\nYWI\\/YQ==";
  long_text += "ab?a";
  struct Case {
    const char* name;
    std::string content;  // as written in the body
    std::string decoded;  // empty when malformed
    std::string error;    // of the check
  };
  const Case cases[] = {
      {"short", "aGVsbG8=", "hello", ""},
      {"short with escaped breaks", "aGVs\\r\\nbG8=", "hello", ""},
      {"long with escapes", long_base64, long_text, ""},
      {"empty", "", "", ""},
      {"short malformed", "aGVsbG8h*aGk=", "", "malformed base64 at offset 8"},
      // An escape counts as the one character it stands for: 963 rounds of
      // 19 groups are 83 characters each as written, 77 as read.
      {"long malformed after escapes",
       long_base64.substr(0, 963 * 83) + "\\u00e9" + long_base64.substr(963 * 83), "",
       "malformed base64 at offset 74151"},
      {"fault in the last piece of a long value", plain_base64 + "YQ=x", "",
       "malformed base64 at offset 160003"},
      {"escaped NUL", "aGVs\\u0000bG8=", "", "malformed base64 at offset 4"},
      {"unpadded end", "aGVsbG8hYQ", "", "malformed base64 at offset 10"},
      {"long unpadded end", plain_base64 + "YQ", "", "malformed base64 at offset 160002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = R"({"results":[{"type":"base64","content":")" + c.content + "\"}]}";
    auto answer = ReadAnswer(body);
    ASSERT_TRUE(answer) << answer.error().message;
    const AnswerString& content = answer->results->front().content;
    auto checked = content.CheckBase64();
    EXPECT_EQ(checked ? "" : checked.error().message, c.error);
    if (!checked) continue;
    std::ostringstream out;
    EXPECT_TRUE(content.WriteBase64Decoded(out));
    const std::string decoded = out.str();
    EXPECT_EQ(decoded.size(), c.decoded.size());
    EXPECT_TRUE(decoded == c.decoded);
  }
}

TEST(ReadAnswerTest, AFailingOutputIsReported) {
  const std::string body = R"({"results":[{"type":"base64","content":")" + kLong + "\"}]}";
  auto answer = ReadAnswer(body);
  ASSERT_TRUE(answer);
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(answer->results->front().content.WriteBase64Decoded(out));
}

}  // namespace
}  // namespace crv::generator
