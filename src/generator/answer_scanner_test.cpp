#include "generator/answer_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace crv::generator {
namespace {

const std::string kLong(4100, 'A');  // long enough to be lifted

// Feeds `body` cut into pieces at `cuts` (ascending offsets) until the
// scanner wants no more.
AnswerScanner ScanInPieces(std::string_view body, const std::vector<size_t>& cuts) {
  AnswerScanner scanner;
  size_t from = 0;
  for (size_t cut : cuts) {
    cut = std::min(cut, body.size());
    if (!scanner.Feed(body.substr(from, cut - from))) return scanner;
    from = cut;
  }
  scanner.Feed(body.substr(from));
  return scanner;
}

// The text for the reader, then each lifted string: its length, where it
// stands in the body and its verdict as base64.
std::string Describe(const LiftedJson& lifted, std::string_view body) {
  std::string text = lifted.text;
  for (const LiftedString& string : lifted.lifted) {
    text.append(" | ").append(std::to_string(string.escaped.size())).append(" at ");
    text.append(std::to_string(string.escaped.data() - body.data()));
    if (string.base64) {
      text.append(string.base64->well_formed ? " base64" : " not base64 at ");
      if (!string.base64->well_formed) text.append(std::to_string(string.base64->offset));
    }
  }
  return text;
}

constexpr size_t kNever = std::string::npos;

// Where reading stops: the bytes taken when they come one at a time and the
// scanner first wants no more.
size_t StopPoint(std::string_view body) {
  AnswerScanner scanner;
  for (size_t i = 0; i < body.size(); ++i) {
    if (!scanner.Feed(body.substr(i, 1))) return i + 1;
  }
  return kNever;
}

TEST(AnswerScannerTest, ReadingStopsAtTheFirstByteThatCannotBeJsonOrAfterTheFirstValue) {
  struct Case {
    std::string body;
    size_t stop;  // bytes taken, the last one being the one that decided
  };
  const Case cases[] = {
      // The first value is all that is read.
      {R"({"results":[]} {"more":1})", 14},
      {R"( [1, "two", true, null, {"k": -1.5e+3}] junk)", 39},
      {R"("a string" )", 10},
      {"false,", 5},
      // A number ends at the first byte that cannot continue it.
      {"123 ", 4},
      {"01", 2},
      {"-0.5E7x", 7},
      // A value that never ends is read to the end of the body.
      {"123", kNever},
      {"   ", kNever},
      {R"({"results":[{"type":"t")", kNever},
      {"\"" + kLong, kNever},
      // Garbage stops reading at its first byte.
      {"<html><body>" + kLong, 1},
      {"\xEF\xBB\xBF{}", 1},
      {R"({"a":tru e})", 9},
      {R"({"a" 1})", 6},
      {R"({"a":1,})", 8},
      {R"([1,])", 4},
      {R"([1 2])", 4},
      {R"({1:2})", 2},
      {R"([1}])", 3},
      {"-x", 2},
      {"1.e5", 3},
      {"1e+]", 4},
      {"[\x80]", 2},
      {"{\"a\":\"" + kLong + "\x01\"}", kLong.size() + 7},
      {R"(["\q"])", 4},
      {R"(["\u12g4"])", 7},
      // Nesting deeper than the reader takes.
      {std::string(10001, '['), 10001},
      {std::string(10000, '['), kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    EXPECT_EQ(StopPoint(c.body), c.stop);
    AnswerScanner whole;
    EXPECT_EQ(whole.Feed(c.body), c.stop == kNever);
    EXPECT_EQ(whole.Taken(), c.body.size());
  }
}

// Every byte value, inside a block of plain characters, found where it is.
TEST(AnswerScannerTest, EachByteInAStringIsTakenForWhatItIs) {
  const std::string plain(20, 'A');
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const std::string body = "\"" + plain + static_cast<char>(c) + plain + "\"";
    size_t stop = body.size();            // the closing quote
    if (c == '"' || c < 0x20) stop = 22;  // the value ends, or fails, at the byte
    if (c == '\\') stop = 23;             // "\A" is no escape
    EXPECT_EQ(StopPoint(body), stop);
    AnswerScanner whole;
    whole.Feed(body);
    EXPECT_EQ(Describe(whole.Lift(body), body),
              Describe(ScanInPieces(body, {21, 22}).Lift(body), body));
  }
}

// Wherever the body is cut into pieces, the scan finds what it finds in the
// body whole: the same text for the reader, the same lifted strings and the
// same verdicts on them as base64.
TEST(AnswerScannerTest, PiecesCutAnywhereGiveWhatTheWholeBodyGives) {
  const std::string good = std::string(4096, 'Q') + "YWI\\/YQ==";
  const std::string bodies[] = {
      R"({"results":[{"type":"base64","content":")" + good + R"("}]} trailing)",
      R"({"results":[{"type":"base64","content":")" + kLong + R"(\r\nYQ"}]})",
      R"({"results":[{"type":"error","content":"A\u00e9)" + kLong + R"("},{"t":"\u0000"}]})",
      R"({")" + kLong + R"(":1, "k":"a\u0000b", "n":[-1.5e3, true, null]})",
      R"({"results":[{"type":"t","content":")" + kLong + R"(\x"}]})",
      R"({"results":[{"type":"t","content":")" + kLong,
      R"({"results":[{"type":"t","content":")" + kLong + R"(\u00)",
      R"({"results":[{"type":"t","content":"short)",
      R"({"results":[{"type":"t"} 5)",
      "12",
      "",
      "nul",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    const std::string whole = Describe(LiftLongStrings(body), body);
    for (size_t cut = 0; cut <= body.size(); ++cut) {
      const AnswerScanner scanner = ScanInPieces(body, {cut});
      ASSERT_EQ(Describe(scanner.Lift(body), body), whole) << "cut at " << cut;
    }
    ASSERT_EQ(Describe(ScanInPieces(body, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610,
                                           987, 1597, 2584, 4181})
                           .Lift(body),
                       body),
              whole);
  }
}

TEST(AnswerScannerTest, VerdictsFoundOnTheWayMatchACheckOfTheValue) {
  const std::string plain(4096, 'Q');
  const std::string contents[] = {
      plain,
      plain + "YQ==",
      plain + "Y\\nQ\\r==",
      plain + "YQ=",
      plain + "Y*==",
      plain + "YQ==x",
      "\\u0041\\u0000" + plain,
      "\\u00e9" + plain,
      plain + "\\/\\/\\/\\/",
      "YQ==\\u0000",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(content.size() - std::min<size_t>(content.size(), 20)));
    const std::string body = R"({"content":")" + content + R"("})";
    for (size_t cut = 0; cut <= body.size(); cut += 7) {
      const LiftedJson lifted = ScanInPieces(body, {cut}).Lift(body);
      ASSERT_EQ(lifted.lifted.size(), 1u);
      ASSERT_TRUE(lifted.lifted[0].base64.has_value());
      const AnswerString found = AnswerString::FromLiteral(lifted.lifted[0]);
      const AnswerString checked = AnswerString::FromLiteral({lifted.lifted[0].escaped, {}});
      const auto found_verdict = found.CheckBase64();
      const auto checked_verdict = checked.CheckBase64();
      ASSERT_EQ(found_verdict.has_value(), checked_verdict.has_value()) << cut;
      if (!checked_verdict) {
        ASSERT_EQ(found_verdict.error().message, checked_verdict.error().message) << cut;
      }
    }
  }
}

}  // namespace
}  // namespace crv::generator
