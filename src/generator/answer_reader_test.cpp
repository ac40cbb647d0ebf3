#include "generator/answer_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "generator/testing/recording_output.h"

namespace crv::generator {
namespace {

const std::string kLong(5000, 'A');  // longer than any piece of the cut reads

// What the operations make of an answer (see generator/client.h), from the
// first result's type and the contents it looks at: each content's text,
// and for a file its verdict and bytes.
std::string Meaning(const std::vector<std::string>& types,
                    const std::vector<AnswerString>& contents, const RecordingOutput& output) {
  // An empty list has no first type, so this must come before front().
  if (types.empty()) return "empty";
  const std::string& type = types.front();
  if (type == "error") {
    std::string text = "error";
    for (const AnswerString& content : contents) {
      // "gone" stands for a content whose text was not kept; a record always has its text, so a
      // needed text that is lost shows up as a difference.
      text.append(" [").append(content.HasText() ? content.Text() : "gone").append("]");
    }
    return text;
  }
  if (type == "boolean") return "boolean";
  // The operations tell no other type from another.
  if (type != "base64") return "another type";
  // Only the first result's content matters for a file.
  const AnswerString& content = contents.front();
  const auto checked = content.CheckBase64();
  if (!checked) return "base64 " + checked.error().message;
  std::string bytes;
  // Bytes that went to the output during the scan are taken from there; otherwise the content is
  // decoded now into an output of its own. Both ways must give the same bytes.
  if (content.InOutput()) {
    bytes = output.bytes;
  } else {
    RecordingOutput decoded;
    EXPECT_TRUE(content.WriteBase64Decoded(decoded));
    bytes = decoded.bytes;
  }
  return "base64 of " + std::to_string(bytes.size()) + " bytes: " + bytes;
}

// Expects a successful read: the record is used without a check. The strings come straight from
// the record, so an empty output is passed along.
std::string Meaning(const Result<config::PushResponse>& record) {
  if (!record->Results) return "no list";
  std::vector<std::string> types;
  std::vector<AnswerString> contents;
  for (const config::PushResult& result : *record->Results) {
    types.push_back(result.Type);
    contents.push_back(AnswerString::FromText(result.Content));
  }
  return Meaning(types, contents, RecordingOutput());
}

std::string Meaning(const Answer& answer, const RecordingOutput& output) {
  if (!answer.results) return "no list";
  std::vector<std::string> types;
  std::vector<AnswerString> contents;
  for (const AnswerResult& result : *answer.results) {
    types.push_back(result.type);
    contents.push_back(result.content);
  }
  return Meaning(types, contents, output);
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
      {"a number too large for a double elsewhere", R"({"n":1e400,"results":[{"x":-1e400}]})", "1"},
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

// Reading while the answer arrives must mean exactly what the plain record
// reader's record means, failures included.
TEST(AnswerReaderTest, AgreesWithTheRecordReader) {
  const std::string file = "YWJj" + std::string(4096, 'Q') + "\\/\\/YQ==";
  const std::string cases[] = {
      R"({"results":[{"type":"boolean","content":"true"}]})",
      R"({"results":[{"type":"base64","content":")" + kLong + R"("}]} trailing "words)",
      R"({"results":[{"type":"base64","content":")" + file + R"("},{"type":5}]})",
      R"({"results":[{"content":")" + file + R"(","type":"base64"}]})",
      R"({"results":[{"type":"base64","content":")" + file + R"(","type":"base64"}]})",
      R"({"results":[{"type":"base64","content":")" + file + R"(","content":"QQ=="}]})",
      R"({"results":[{"type":"base64","content":")" + file +
          R"("}],"results":[{"type":"base64","content":")" + kLong + R"("}]})",
      R"({"results":[{"type":"base64","content":")" + file + R"("}],"results":null})",
      R"({"Results":[{"TYPE":"error","content":")" + kLong + R"("},{"type":"x","content":"y"}]})",
      R"({"results":[{"type":"error","content":"a"},null,{"content":")" + kLong + R"("}]})",
      R"({"results":[{"type":")" + kLong + R"(","content":"c"}]})",
      R"({"results":[{"type":"boolean"},{"content":")" + kLong + R"("},5]})",
      R"({"results":[{"type":"boolean"},{"type":{"a":[1,2]}}]})",
      // A long key is a key, not a value.
      R"({")" + kLong + R"(":"v","results":[{"type":"t","content":"c"}]})",
      R"({"results\u0000":[{"type":"x"}],"results":[{"type":"t","content":"c"}]})",
      R"({"re\u0073ults":[{"typ\u0065":"err\u006fr","cont\u0065nt":"c"}]})",
      // Repeated members: the last one that is not null decides.
      R"({"results":[{"content":")" + kLong + R"("}],"results":[{"content":"short"}]})",
      R"({"results":[{"content":"short"}],"results":[{"content":")" + kLong + R"("}]})",
      R"({"results":[{"content":")" + kLong + R"("}],"results":null})",
      R"({"results":[{"type":"error","content":"a","type":"boolean","content":null}]})",
      // NUL-holding values, short and long, and text that looks like a marker.
      R"({"results":[{"type":"a\u0000b","content":"\u00001"}]})",
      R"({"results":[{"type":"error","content":"\u00001"}]})",
      R"({"results":[{"type":"error","content":"x\u0000)" + kLong + R"("}]})",
      // Escapes in long values.
      R"({"results":[{"type":"error","content":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00)" + kLong +
          R"("}]})",
      R"({"results":[{"type":"error","content":"\ud800)" + kLong + R"("}]})",
      "{\"results\":[{\"type\":\"error\",\"content\":\"\xC3\x28" + kLong + "\"}]}",
      R"(null)",
      R"({})",
      R"({"results":[]})",
      R"({"other":")" + kLong + R"(","results":[null,{"type":"t"}]})",
      R"({"x":1.7976931348623157e308,"results":[]})",
      R"({"x":[1e-400,-0.0,123456789012345678901234567890],"results":[]})",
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
      R"({"results":[1)",
      R"({"results":[1.)",
      R"({"results":[{"type":"t"},{"type":1.5e3}]})",
      R"({"results":[{"type":"error"},{"content":[]}]})",
      R"([{"results":[]}])",
      R"("results")",
      R"(15)",
      R"(true)",
      R"({"x":1.8e308,"results":[]})",
      R"({"x":-1e309})",
      "\xEF\xBB\xBF{}",
      R"({"results":[{"type":"t","content":"a\u00zz"}]})",
      R"({"results":[{"type":"t","content":"a\u0"}]})",
      R"({"results":[{"type":"t","content":"a\u0)",
      R"({"results":[{"type":"t","content":"a\q"}]})",
      "{\"results\":[{\"type\":\"t\",\"content\":\"a\x1f\"}]}",
      R"({"results":[{"type":"t","content":"a\)",
      std::string(10001, '['),
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 120));
    auto expected = DecodePushResponse(body);
    RecordingOutput output;
    AnswerReader reader(&output);
    auto read = reader.Read(body);
    ASSERT_EQ(read.has_value(), expected.has_value()) << (expected ? "" : expected.error().message);
    if (expected) {
      EXPECT_EQ(Meaning(*read, output), Meaning(expected));
    } else {
      EXPECT_EQ(read.error().message, expected.error().message);
    }
    // The same body arriving in pieces, cut anywhere: read no further than
    // its first value, or than the first byte that cannot be JSON.
    for (const size_t size : {size_t{1}, size_t{7}, size_t{4093}}) {
      SCOPED_TRACE("pieces of " + std::to_string(size));
      RecordingOutput cut_output;
      AnswerReader cut_reader(&cut_output);
      cut_reader.Head(200);
      size_t fed = 0;
      while (fed < body.size() && cut_reader.Piece(std::string_view(body).substr(fed, size))) {
        fed += size;
      }
      auto cut = cut_reader.Read("");
      ASSERT_EQ(cut.has_value(), expected.has_value());
      if (expected) {
        EXPECT_EQ(Meaning(*cut, cut_output), Meaning(expected));
      } else {
        EXPECT_EQ(cut.error().message, expected.error().message);
      }
    }
  }
}

TEST(AnswerReaderTest, ReadingStopsAfterTheFirstValueOrAtAFault) {
  struct Case {
    std::string body;
    size_t stop;  // of the 5-byte piece that ends the reading, counting from 0
  } cases[] = {
      {R"({"results":[]} {"more")", 2},
      {R"({"results":[{"type":"boolean"}]})", 6},
      {R"({"results":<html>)", 2},
      {std::string("{}\0"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    AnswerReader reader;
    reader.Head(200);
    size_t pieces = 0;
    for (size_t fed = 0; fed < c.body.size(); fed += 5, ++pieces) {
      if (!reader.Piece(std::string_view(c.body).substr(fed, 5))) break;
    }
    EXPECT_EQ(pieces, c.stop);
  }
}

TEST(AnswerReaderTest, Base64ContentIsCheckedThenDecodedShortOrLong) {
  // 3 bytes per 4 characters, enough groups to exceed one output piece.
  std::string long_text;
  std::string long_base64;
  std::string plain_base64;
  for (int i = 0; i < 60000; ++i) {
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
       "malformed base64 at offset 240003"},
      {"escaped NUL", "aGVs\\u0000bG8=", "", "malformed base64 at offset 4"},
      {"unpadded end", "aGVsbG8hYQ", "", "malformed base64 at offset 10"},
      {"long unpadded end", plain_base64 + "YQ", "", "malformed base64 at offset 240002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The type before the content, as the service writes it, and after.
    for (const bool type_first : {true, false}) {
      const std::string content = R"("content":")" + c.content + "\"";
      const std::string body = type_first ? R"({"results":[{"type":"base64",)" + content + "}]}"
                                          : R"({"results":[{)" + content + R"(,"type":"base64"}]})";
      RecordingOutput output;
      AnswerReader reader(&output);
      auto answer = reader.Read(body);
      ASSERT_TRUE(answer) << answer.error().message;
      const AnswerString& found = answer->results->front().content;
      auto checked = found.CheckBase64();
      EXPECT_EQ(checked ? "" : checked.error().message, c.error);
      if (!checked) continue;
      if (!found.InOutput()) {
        EXPECT_TRUE(found.WriteBase64Decoded(output));
      }
      EXPECT_EQ(found.InOutput(), type_first);
      EXPECT_EQ(output.bytes.size(), c.decoded.size());
      EXPECT_TRUE(output.bytes == c.decoded);
    }
  }
}

// The content stands before its type and the reader has no output, so the text is kept and decoded
// only on demand. The room of 100 is far below the 3750 bytes it decodes to, and the failed write
// must come back as false.
TEST(AnswerReaderTest, AFailingOutputIsReported) {
  const std::string body = R"({"results":[{"content":")" + kLong + R"(","type":"base64"}]})";
  AnswerReader reader;
  auto answer = reader.Read(body);
  ASSERT_TRUE(answer);
  RecordingOutput output;
  output.room = 100;
  EXPECT_FALSE(answer->results->front().content.WriteBase64Decoded(output));
}

// Pieces of a 503 body are joined, and Piece keeps asking for more because such a body has no end
// the reader could recognise.
TEST(AnswerReaderTest, AnAnswerOutside2xxIsKeptForItsMessage) {
  AnswerReader reader;
  reader.Head(503);
  EXPECT_TRUE(reader.Piece("<html> {"));
  EXPECT_TRUE(reader.Piece(" down"));
  EXPECT_TRUE(reader.Shown());
  EXPECT_EQ(reader.TakeOtherBody(), "<html> { down");
  // A transfer that starts over starts the answer over.
  AnswerReader again;
  again.Head(500);
  again.Piece("first try");
  // The second Head must clear "first try" and switch from collecting to scanning.
  again.Head(200);
  // False because the closing brace ends the first value; the blank after it is not needed.
  EXPECT_FALSE(again.Piece("{} "));
  EXPECT_EQ(again.TakeOtherBody(), "");
  // The empty body is ignored since the reader was shown an answer; if it were read, the result
  // would be an "EOF" failure.
  auto answer = again.Read("");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->results);
}

}  // namespace
}  // namespace crv::generator
