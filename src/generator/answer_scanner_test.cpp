/*
 * Feeds answer bodies to the scanner, whole or in pieces, and checks where reading stops, which
 * skeleton and lifted strings come out, and which bytes reach the output. Scan builds a fresh
 * scanner, lets FeedInPieces feed it, and has Describe flatten all it found into one string, so an
 * expectation is plain text and two scans compare with ==. StopPoint goes byte by byte instead,
 * because the return value of Feed tells only that a piece ended the reading, not which byte of it
 * did. The last test skips Describe and looks at the lifted strings themselves.
 */
#include "generator/answer_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "generator/testing/recording_output.h"

namespace crv::generator {
namespace {

// The length is also a multiple of four and every character is in the base64 alphabet, so a
// content made of it alone gets the verdict "base64". Changing the length changes the expected
// texts that say "text 4100".
const std::string kLong(4100, 'A');  // long enough to be lifted

// Feeds `body` cut into pieces at `cuts` (ascending offsets) until the
// scanner wants no more.
void FeedInPieces(AnswerScanner& scanner, std::string_view body, const std::vector<size_t>& cuts) {
  // Start of the next piece. The offsets must ascend: with a cut below it, cut - from would wrap
  // to a huge length and bytes would be fed twice.
  size_t from = 0;
  for (size_t cut : cuts) {
    // A cut past the end becomes the end, which feeds an empty piece. That lets one list of cuts
    // serve bodies of any length, and keeps the final substr within its allowed range.
    cut = std::min(cut, body.size());
    if (!scanner.Feed(body.substr(from, cut - from))) return;
    from = cut;
  }
  scanner.Feed(body.substr(from));
}

// The skeleton, then each lifted string: what is held of it and its verdict
// as base64; then a fault, if any.
std::string Describe(AnswerScanner& scanner) {
  // The skeleton may be taken only once, so a scanner can be described only once.
  LiftedJson skeleton = scanner.TakeSkeleton();
  std::string text = skeleton.text;
  for (const LiftedString& string : skeleton.lifted) {
    switch (string.held) {
      case LiftedString::Held::kText:
        text.append(" | text ").append(std::to_string(string.escaped.size()));
        break;
      case LiftedString::Held::kDecoded:
        // A decoded string has no text to fall back on, so the description tells whether the
        // output still holds its bytes or a later content has taken their place.
        text.append(string.in_output ? " | decoded" : " | decoded, replaced");
        if (string.output_failed) text.append(", refused");
        break;
      case LiftedString::Held::kDropped:
        text.append(" | dropped");
        break;
    }
    // The verdict is separate from what is held: a long type is dropped without one and prints
    // just "dropped", while a content that was checked and not kept prints "dropped base64".
    if (string.base64) {
      text.append(string.base64->well_formed ? " base64" : " not base64 at ");
      if (!string.base64->well_formed) text.append(std::to_string(string.base64->offset));
    }
  }
  // Printed last and only when set, so a body refused at its first byte gives an empty skeleton
  // and then " | fault at 0".
  if (const auto fault = scanner.Fault())
    text.append(" | fault at ").append(std::to_string(*fault));
  return text;
}

// Without cuts the body goes in as a single piece; without an output a base64 file is checked but
// goes nowhere.
std::string Scan(std::string_view body, const std::vector<size_t>& cuts = {},
                 GeneratedOutput* output = nullptr) {
  AnswerScanner scanner(output);
  FeedInPieces(scanner, body, cuts);
  return Describe(scanner);
}

// No body is this long, so the value cannot be mistaken for a count of bytes.
constexpr size_t kNever = std::string::npos;

// Where reading stops: the bytes taken when they come one at a time and the
// scanner first wants no more.
size_t StopPoint(std::string_view body) {
  AnswerScanner scanner;
  for (size_t i = 0; i < body.size(); ++i) {
    // Counts the deciding byte too: for "01" the "0" is taken, the "1" cannot follow it, and the
    // result is 2.
    if (!scanner.Feed(body.substr(i, 1))) return i + 1;
  }
  return kNever;
}

TEST(AnswerScannerTest, ReadingStopsAtTheFirstByteThatCannotBeJsonOrAfterTheFirstValue) {
  struct Case {
    std::string body;
    size_t stop;  // bytes taken, the last one being the one that decided
  };
  // A number shows its end only by the byte after it, so "123 " stops at 4 and "123" does not stop
  // at all, while "false," stops at 5, on the word's own last letter. In the control character
  // case six bytes come before the string's text, so the bad byte is number 6 + 4100 + 1. Ten
  // thousand open brackets are accepted and the next one is refused.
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
      {std::string(100, ' ') + "\t\r\n" + std::string(100, ' '), kNever},
      {R"({"results":[{"type":"t")", kNever},
      {"\"" + kLong, kNever},
      // Garbage stops reading at its first byte.
      {"<html><body>" + kLong, 1},
      {"\xEF\xBB\xBF{}", 1},
      {std::string(40, ' ') + "<", 41},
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
    // Fed whole, the body must get the same answer as byte by byte: true only if no byte in it
    // ends the reading.
    EXPECT_EQ(whole.Feed(c.body), c.stop == kNever);
    // Taken counts whole pieces, not the bytes up to the stop: "false," gives 6 here although its
    // stop is 5.
    EXPECT_EQ(whole.Taken(), c.body.size());
  }
}

// The skeleton holds what the record reader needs to give the answer's
// meaning, and nothing else.
TEST(AnswerScannerTest, TheSkeletonHoldsWhatTheAnswersMeaningNeeds) {
  struct Case {
    const char* name;
    std::string body;
    // The whole text from Describe, so it also lists lifted strings and a fault where there are
    // any.
    std::string skeleton;
  };
  // A value the reader refuses by its kind is reduced to the smallest value of that kind: 5
  // becomes 0, "x" becomes "", [1,{}] becomes []. A number cut off by the end of the body becomes
  // 0 if it could end there, as 12 could, and a bare "-" if it could not, as with "1.", so that
  // the reader fails on it as well. Members come out with their keys in lower case and unescaped,
  // but the string values keep their escapes as written.
  const Case cases[] = {
      {"an answer as it comes", R"({"results":[{"type":"boolean","content":"true"}]})",
       R"({"results":[{"type":"boolean","content":"true"}]})"},
      {"blanks", " {\n \"results\" : [ { \"type\" :\t\"a b\" } ] } ",
       R"({"results":[{"type":"a b"}]})"},
      {"members the reader skips",
       R"({"other":{"a":[1,2,"x",{"results":[]}]},"results":[{"n":1,"type":"t"}],"more":null})",
       R"({"results":[{"type":"t"}]})"},
      {"keys in another case", R"({"RESULTS":[{"Type":"t","CONTENT":"c"}]})",
       R"({"results":[{"type":"t","content":"c"}]})"},
      {"escaped keys", R"({"res\u0075lts":[{"typ\u0065":"a\"b\u00e9"}]})",
       R"({"results":[{"type":"a\"b\u00e9"}]})"},
      {"keys that only look alike",
       R"({"results\u0000":[5],"résults":[5],"results ":[5],")" + kLong + R"(":[5]})", "{}"},
      {"null members leave their field as it was",
       R"({"results":[{"type":null,"content":"c"}],"results":null})",
       R"({"results":[{"content":"c"}]})"},
      {"a member replaces the last of its key",
       R"({"results":[{"type":"a","content":"b","TYPE":"c","content":"d"}]})",
       R"({"results":[{"type":"c","content":"d"}]})"},
      {"a list replaces the last one",
       R"({"results":[{"type":"a"}],"x":1,"results":[{"type":"b"}],"results":[]})",
       R"({"results":[]})"},
      {"later results after a first that is not an error",
       R"({"results":[{"type":"boolean"},{"type":"x","content":"y"},null,{}]})",
       R"({"results":[{"type":"boolean"}]})"},
      {"later results after an error",
       R"({"results":[{"type":"error","content":"e1"},{"content":"e2","other":1},null,{}]})",
       R"({"results":[{"type":"error","content":"e1"},{"content":"e2"},null,{}]})"},
      {"a first result of null", R"({"results":[null,{"type":"error"}]})", R"({"results":[null]})"},
      {"nothing after a value the reader refuses",
       R"({"results":[{"type":"boolean"},{"content":5,"type":"x"},{"type":1}],"results":[]})",
       R"({"results":[{"type":"boolean"},{"content":0}]})"},
      {"a later result that fails is shown", R"({"results":[{"type":"t"},{"type":[1,{}]}]})",
       R"({"results":[{"type":"t"},{"type":[]}]})"},
      {"a later element that fails is shown", R"({"results":[{"type":"t"},"x"]})",
       R"({"results":[{"type":"t"},""]})"},
      {"values of the wrong kind", R"({"results":{"a":1}})", R"({"results":{}})"},
      {"a string for a list", R"({"results":")" + kLong + R"("})", R"({"results":""})"},
      {"a list for a result", R"({"results":[[1]]})", R"({"results":[[]]})"},
      {"an object for a string", R"({"results":[{"content":{"a":"b"}}]})",
       R"({"results":[{"content":{}}]})"},
      {"a literal for a string", R"({"results":[{"type":true,"content":"x"}]} junk)",
       R"({"results":[{"type":true}]})"},
      {"a list for the answer", R"([1,{"results":2}])", "[]"},
      {"a string for the answer", R"("text")", R"("")"},
      {"a number for the answer", "12.5e3 ", "0"},
      {"null for the answer", "null", "null"},
      // Long strings and those holding NUL are lifted.
      {"a long content", R"({"results":[{"type":"error","content":")" + kLong + R"("}]})",
       R"({"results":[{"type":"error","content":"\u00000"}]} | text 4100 base64)"},
      {"a short content holding NUL", R"({"results":[{"content":"a\u0000b"}]})",
       R"({"results":[{"content":"\u00000"}]} | text 8 not base64 at 1)"},
      {"a long type", R"({"results":[{"type":")" + kLong + R"("}]})",
       R"({"results":[{"type":"\u00000"}]} | dropped)"},
      {"a replaced long content", R"({"results":[{"content":")" + kLong + R"(","content":"c"}]})",
       R"({"results":[{"content":"c"}]} | dropped)"},
      {"long strings the reader skips",
       R"({"x":")" + kLong + R"(","results":[{"y":")" + kLong + R"("}]})", R"({"results":[{}]})"},
      // A body that ends inside its value gives a skeleton that does too.
      {"cut inside a string", R"({"results":[{"type":"t","content":"ab)",
       R"({"results":[{"type":"t","content":")"},
      {"cut inside a key", R"({"results":[{"type":"t","cont)", R"({"results":[{"type":"t")"},
      {"cut inside a number that may end there", R"({"results":[12)", R"({"results":[0)"},
      {"cut inside a number that may not", R"({"results":[1.)", R"({"results":[-)"},
      {"cut inside a literal", "nu", "nu"},
      {"cut inside a literal the reader skips", R"({"a":tr)", "{"},
      {"empty", "", ""},
      {"only blanks", "  \n ", ""},
      // Where the text stops being JSON.
      {"not JSON", "<html>", " | fault at 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scan(c.body), c.skeleton);
  }
}

std::string Encode(std::string_view bytes) { return codec::EncodeBase64(bytes); }

// Every long content gets its use: decoded into the output, kept, or
// dropped, by where it stands and the type before it.
TEST(AnswerScannerTest, EachLongStringGetsItsUse) {
  std::string file(6000, '\0');
  // Since 7 and 256 share no factor, the bytes run through all 256 values before repeating, zero
  // and those above 127 included.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
  // Differs from the first file in size and bytes, so the output shows which of the two it ended
  // up with.
  std::string other(5000, 'x');
  // 6000 bytes make 8000 characters without padding, well past the 4096 at which a string is
  // lifted.
  const std::string encoded = Encode(file);
  const std::string encoded_other = Encode(other);
  struct Case {
    const char* name;
    std::string body;
    std::string skeleton;
    std::string output;  // what it holds at the end
    // The calls the output recorded. In these cases that is one "discard" for each long content
    // given to the decoder, even one that fails at its first character.
    std::vector<std::string> log;
  };
  // The type is compared exactly, unlike the keys, so "Base64" leaves the content as text. In the
  // case with a fault part way, 6000 good characters have already given 6000 / 4 * 3 = 4500 bytes,
  // and these stay in the output. After a second list with only a short content the output still
  // holds the first file, though its string is marked dropped: the lifted list, not the presence
  // of bytes, tells whether the output belongs to the answer.
  const Case cases[] = {
      {"the file after its type",
       R"({"results":[{"type":"base64","content":")" + encoded + R"("}]})",
       R"({"results":[{"type":"base64","content":"\u00000"}]} | decoded base64)",
       file,
       {"discard"}},
      {"the type escaped",
       R"({"results":[{"type":"base\u0036\u0034","content":")" + encoded + R"("}]})",
       R"({"results":[{"type":"base\u0036\u0034","content":"\u00000"}]} | decoded base64)",
       file,
       {"discard"}},
      {"the file before its type",
       R"({"results":[{"content":")" + encoded + R"(","type":"base64"}]})",
       R"({"results":[{"content":"\u00000","type":"base64"}]} | text 8000 base64)",
       "",
       {}},
      {"another type",
       R"({"results":[{"type":"Base64","content":")" + encoded + R"("}]})",
       R"({"results":[{"type":"Base64","content":"\u00000"}]} | text 8000 base64)",
       "",
       {}},
      {"a malformed file",
       R"({"results":[{"type":"base64","content":"*)" + encoded + R"("}]})",
       R"({"results":[{"type":"base64","content":"\u00000"}]} | decoded not base64 at 0)",
       "",
       {"discard"}},
      {"a fault part way",
       R"({"results":[{"type":"base64","content":")" + encoded.substr(0, 6000) + R"(\u0000"}]})",
       R"({"results":[{"type":"base64","content":"\u00000"}]} | decoded not base64 at 6000)",
       file.substr(0, 4500),
       {"discard"}},
      {"a second content",
       R"({"results":[{"type":"base64","content":")" + encoded + R"(","content":")" +
           encoded_other + R"("}]})",
       R"({"results":[{"type":"base64","content":"\u00001"}]} | dropped | decoded base64)",
       other,
       {"discard", "discard"}},
      {"a second list",
       R"({"results":[{"type":"base64","content":")" + encoded +
           R"("}],"results":[{"type":"base64","content":")" + encoded_other + R"("}]})",
       R"({"results":[{"type":"base64","content":"\u00001"}]} | dropped | decoded base64)",
       other,
       {"discard", "discard"}},
      {"a second list without a long content",
       R"({"results":[{"type":"base64","content":")" + encoded +
           R"("}],"results":[{"type":"base64","content":"QQ=="}]})",
       R"({"results":[{"type":"base64","content":"QQ=="}]} | dropped)",
       file,
       {"discard"}},
      {"contents of later results after an error",
       R"({"results":[{"type":"error","content":")" + kLong + R"("},{"content":")" + kLong +
           R"("}]})",
       R"({"results":[{"type":"error","content":"\u00000"},{"content":"\u00001"}]} | text 4100 )"
       R"(base64 | text 4100 base64)",
       "",
       {}},
      {"contents of later results after anything else",
       R"({"results":[{"type":"base64","content":"QQ=="},{"type":"error","content":")" + kLong +
           R"("}]})",
       R"({"results":[{"type":"base64","content":"QQ=="}]})",
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOutput output;
    EXPECT_EQ(Scan(c.body, {}, &output), c.skeleton);
    EXPECT_EQ(output.bytes.size(), c.output.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes; the
    // size check before it gives a readable hint.
    EXPECT_TRUE(output.bytes == c.output);
    EXPECT_EQ(output.log, c.log);
  }
}

TEST(AnswerScannerTest, AFileTheOutputRefusesIsMarkedSo) {
  const std::string body =
      R"({"results":[{"type":"base64","content":")" + Encode(std::string(1 << 20, 'x')) + R"("}]})";
  RecordingOutput output;
  // Far less than the 1048576 bytes of the file, so the output refuses part way. The verdict must
  // still be "base64", which means that checking goes on after the refusal.
  output.room = 200000;
  EXPECT_EQ(Scan(body, {}, &output),
            R"({"results":[{"type":"base64","content":"\u00000"}]} | decoded, refused base64)");
  // An upper bound only: how many bytes went in before the refusal is left open.
  EXPECT_LE(output.bytes.size(), 200000u);
  // Without an output the file is only checked.
  EXPECT_EQ(Scan(body), R"({"results":[{"type":"base64","content":"\u00000"}]} | dropped base64)");
}

// Every byte value, inside a block of plain characters, found where it is.
TEST(AnswerScannerTest, EachByteInAStringIsTakenForWhatItIs) {
  const std::string plain(20, 'A');
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const std::string body =
        "{\"results\":[{\"content\":\"" + plain + static_cast<char>(c) + plain + "\"}]}";
    // The text before it is 24 bytes long, and 20 plain characters follow, so the byte under test
    // is at offset 44 and is the 45th taken, open + 21.
    const size_t open = 24;           // the first character of the string
    // Holds for bytes of 0x80 and above too: inside a string they are accepted one by one, without
    // a check that they form valid UTF-8.
    size_t stop = body.size();        // the value ends with the body
    if (c == '"') stop = open + 22;   // the string ends early: the next byte fails
    if (c < 0x20) stop = open + 21;   // a control character fails
    if (c == '\\') stop = open + 22;  // "\A" is no escape
    EXPECT_EQ(StopPoint(body), stop);
    // The cuts put the byte in a piece of its own, so it is met both in the middle of a block and
    // alone.
    EXPECT_EQ(Scan(body), Scan(body, {open + 20, open + 21}));
  }
}

// Wherever the body is cut into pieces, the scan finds what it finds in the
// body whole: the same skeleton, the same lifted strings and verdicts, and
// the same file in the output.
TEST(AnswerScannerTest, PiecesCutAnywhereGiveWhatTheWholeBodyGives) {
  // The escaped slash stands for one base64 character, so the value is 4096 + 8 characters, a
  // whole number of groups, though one more is written. Cuts can fall between the backslash and
  // the slash, or inside a group of four.
  const std::string good = std::string(4096, 'Q') + "YWI\\/YQ==";
  const std::string bodies[] = {
      R"({"results":[{"type":"base64","content":")" + good + R"("}]} trailing)",
      R"({"results":[{"type":"base64","content":")" + kLong + R"(\r\nYQ"}]})",
      R"({"results":[{"type":"error","content":"A\u00e9)" + kLong + R"("},{"t":"\u0000"}]})",
      R"({")" + kLong + R"(":1, "k":"a\u0000b", "n":[-1.5e3, true, null]})",
      R"({"results":[{"type":"t","content":")" + kLong + R"(\x"}]})",
      R"({"results":[{"type":"base64","content":")" + kLong,
      R"({"results":[{"type":"t","content":")" + kLong + R"(\u00)",
      R"({"results":[{"type":"t","content":"short)",
      R"({"results":[{"type":"base64","content":")" + good + R"(","TYPE":"x","content":")" + good +
          R"("}],"results":[{"content":")" + kLong + R"("},{"type":1.5}]})",
      R"({"results":[{"type":"t"} 5)",
      "12",
      "1.5e30",
      "",
      "nul",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    RecordingOutput whole_output;
    const std::string whole = Scan(body, {}, &whole_output);
    // A file the body cuts off never ends, and how much of it went out
    // depends on the pieces; one that ends is all in the output.
    const auto same_output = [&](const RecordingOutput& output) {
      // The word comes from Describe and means that a decoded string was still held at the end of
      // the scan; then the bytes must match exactly.
      if (whole.find("decoded") != std::string::npos) return output.bytes == whole_output.bytes;
      const size_t common = std::min(output.bytes.size(), whole_output.bytes.size());
      // Otherwise only the part both outputs have must agree, so an empty output agrees with any
      // other.
      return output.bytes.compare(0, common, whole_output.bytes, 0, common) == 0;
    };
    // Both ends are included: a cut at 0 feeds an empty first piece and one at the size an empty
    // last piece, and neither may change the result.
    for (size_t cut = 0; cut <= body.size(); ++cut) {
      RecordingOutput output;
      ASSERT_EQ(Scan(body, {cut}, &output), whole) << "cut at " << cut;
      ASSERT_TRUE(same_output(output)) << "cut at " << cut;
    }
    RecordingOutput output;
    // Many cuts in one run make a single token span several pieces: "nul" arrives one letter at a
    // time. The growing gaps also give pieces of many lengths.
    ASSERT_EQ(
        Scan(body, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181},
             &output),
        whole);
    ASSERT_TRUE(same_output(output));
  }
}

TEST(AnswerScannerTest, VerdictsFoundOnTheWayMatchACheckOfTheValue) {
  const std::string plain(4096, 'Q');
  // Each of these is lifted, either for its length or, like the short last one, for its escaped
  // NUL. The faults stand at the start, in the padding and after it, and some escapes stand for
  // characters that base64 allows or skips.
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
    // The tail is shown because several contents begin with the same long run. The min keeps the
    // subtraction from wrapping for the last content, which has only 10 characters.
    SCOPED_TRACE(content.substr(content.size() - std::min<size_t>(content.size(), 20)));
    // No type comes before the content, so its text is kept rather than decoded, and the check can
    // be made again from that text.
    const std::string body = R"({"results":[{"content":")" + content + R"("}]})";
    // Steps of 7 keep the number of scans down, to about 590 for each long content, while the cuts
    // still fall at every position within a group of four.
    for (size_t cut = 0; cut <= body.size(); cut += 7) {
      AnswerScanner scanner;
      FeedInPieces(scanner, body, {cut});
      LiftedJson lifted = scanner.TakeSkeleton();
      ASSERT_EQ(lifted.lifted.size(), 1u);
      ASSERT_TRUE(lifted.lifted[0].base64.has_value());
      LiftedString unchecked = lifted.lifted[0];
      // Without the verdict from the scan, the copy has only its text to be judged by, which makes
      // it the reference for the other one.
      unchecked.base64.reset();
      const auto found_verdict = AnswerString::FromLifted(lifted.lifted[0]).CheckBase64();
      const auto checked_verdict = AnswerString::FromLifted(unchecked).CheckBase64();
      ASSERT_EQ(found_verdict.has_value(), checked_verdict.has_value()) << cut;
      if (!checked_verdict) {
        // The message is read only when neither verdict has a value, as the assertion before has
        // established for both.
        ASSERT_EQ(found_verdict.error().message, checked_verdict.error().message) << cut;
      }
    }
  }
}

}  // namespace
}  // namespace crv::generator
