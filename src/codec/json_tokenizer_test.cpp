/*
 * Runs the tokenizer over a table of texts and compares one line per text: the events it sent, " |
 * ", then "ok" or the error message. The table is used whole in one test, and in another cut in
 * two at every byte and fed a byte at a time. Since the log joins string pieces, a cut leaves the
 * wanted line unchanged. Two more tests drive the tokenizer by hand for what such a line does not
 * show: the answers of Feed and Done, and the number of pieces a long string comes in.
 */
#include "codec/json_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crv::codec {
namespace {

// The events as one line: strings joined from their pieces, so that texts
// cut in different places log alike.
class EventLog : public JsonEvents {
 public:
  void BeginObject() override { Add("{"); }
  void EndObject() override { Add("}"); }
  void BeginArray() override { Add("["); }
  void EndArray() override { Add("]"); }
  void BeginString(bool key) override {
    // The "k" tells a key from a string value in the log: k"a" against "a". Pieces and the closing
    // quote are then appended without Add, so no blank gets between them.
    Add(key ? "k\"" : "\"");
    in_string_ = true;
  }
  void StringPiece(std::string_view text) override {
    // The joined log could hide a piece sent outside BeginString and EndString, so that order is
    // checked here.
    EXPECT_TRUE(in_string_);
    log_.append(text);
  }
  void EndString() override {
    log_.append("\"");
    in_string_ = false;
  }
  // Logs the text, then "=" and the value when there is a 64-bit one, else "~": 12 gives "12=12"
  // and 1.5 gives "1.5~". A 70-digit number has neither text nor value and logs as "~" alone.
  void Number(const JsonNumber& number) override {
    std::string event(number.text);
    if (number.int64) {
      event.push_back('=');
      event.append(std::to_string(*number.int64));
    } else {
      event.push_back('~');
    }
    Add(event);
  }
  void Bool(bool value) override { Add(value ? "true" : "false"); }
  void Null() override { Add("null"); }

  const std::string& str() const { return log_; }

 private:
  void Add(std::string_view event) {
    // Blanks stand only between events, so a log without events stays empty and its line starts
    // with " | ".
    if (!log_.empty()) log_.push_back(' ');
    log_.append(event);
  }
  std::string log_;
  bool in_string_ = false;
};

// The events and the outcome of `pieces` fed one after the other.
std::string Tokenize(const std::vector<std::string_view>& pieces, JsonEnding ending) {
  EventLog log;
  JsonTokenizer tokenizer(log, ending);
  for (std::string_view piece : pieces) {
    // False is not yet a failure: an answer whose first value has ended gives it too. Only Finish
    // tells the two apart, so it is called after the break as well.
    if (!tokenizer.Feed(piece)) break;
  }
  const Result<void> finished = tokenizer.Finish();
  return log.str() + " | " + (finished ? "ok" : finished.error().message);
}

// One row of the table. `text` is a std::string because some rows hold NUL bytes or are built at
// start-up.
struct Case {
  const char* name;
  std::string text;
  JsonEnding ending;
  std::string want;  // the events, " | ", and "ok" or the error
};

// The events of `depth` arrays opened.
std::string Opened(int depth) {
  // Blanks are placed as EventLog::Add places them: Opened(3) is "[ [ [".
  std::string log = "[";
  for (int i = 1; i < depth; ++i) log += " [";
  return log;
}

const JsonEnding kFile = JsonEnding::kDocument;
const JsonEnding kAnswer = JsonEnding::kFirstValue;

// Offsets count from 0: in "[nul]" the fault is the "]" at 4, where the literal breaks off. Rows
// with a NUL pass their length, since a string made from a plain literal would stop at the NUL.
// Some literals are split, as in "\xBD" "A", because a hex escape would otherwise take the
// following "A" as another digit. The last row opens one array more than kMaxJsonDepth, and the
// wanted line has 10000 "[" because the refused one sends no event.
const Case kCases[] = {
    {"object", R"({"a":1,"b":[true,false,null]})", kFile,
     R"({ k"a" 1=1 k"b" [ true false null ] } | ok)"},
    {"white space around", " \t\r\n{ }\n ", kFile, "{ } | ok"},
    {"scalar file", "12", kFile, "12=12 | ok"},
    {"scalar answer", "-0", kAnswer, "-0=0 | ok"},
    {"numbers", "[0,-1,1.5,2e3,1E+2,-0.0e-0,9223372036854775807,-9223372036854775808]", kFile,
     "[ 0=0 -1=-1 1.5~ 2e3~ 1E+2~ -0.0e-0~ 9223372036854775807=9223372036854775807 "
     "-9223372036854775808=-9223372036854775808 ] | ok"},
    {"numbers past 64 bits", "[9223372036854775808,-9223372036854775809,18446744073709551616]",
     kFile, "[ 9223372036854775808~ -9223372036854775809~ 18446744073709551616~ ] | ok"},
    {"a number too large for a double is still a number", "[1e400,-1e400]", kFile,
     "[ 1e400~ -1e400~ ] | ok"},
    {"a long number has no text", "[" + std::string(70, '7') + "]", kFile, "[ ~ ] | ok"},
    {"escapes", R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000"])", kFile,
     "[ \"\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + std::string(1, '\0') +
         "\" ] | ok"},
    {"lone surrogates", R"(["\ud800","\udc00x","\ud800\ud83d\ude00","\ud800\n","\ud800\u0041"])",
     kFile,
     "[ \"\xEF\xBF\xBD\" \"\xEF\xBF\xBDx\" \"\xEF\xBF\xBD\xF0\x9F\x98\x80\" \"\xEF\xBF\xBD\n\" "
     "\"\xEF\xBF\xBD"
     "A\" ] | ok"},
    {"ill-formed UTF-8", "[\"a\xC3\x28\",\"\xE2\x82\",\"\xF0\x9F\x98\x80\xFF\",\"\xC3\xA9\"]",
     kFile,
     "[ \"a\xEF\xBF\xBD(\" \"\xEF\xBF\xBD\" \"\xF0\x9F\x98\x80\xEF\xBF\xBD\" \"\xC3\xA9\" ] | ok"},
    {"a key in pieces like a value", "{\"k\xFFy\":\"v\"}", kFile,
     "{ k\"k\xEF\xBF\xBDy\" \"v\" } | ok"},
    {"answer: what follows is not read", "{\"a\":1}{\"b\" <html>", kAnswer, "{ k\"a\" 1=1 } | ok"},
    {"answer: a number ends at what follows", "12x", kAnswer, "12=12 | ok"},
    {"empty file", "", kFile, " | unexpected end of JSON input"},
    {"blank file", " \n", kFile, " | unexpected end of JSON input"},
    {"empty answer", "", kAnswer, " | EOF"},
    {"blank answer", " \r\n\t", kAnswer, " | EOF"},
    {"file cut off", R"({"a":"b)", kFile, "{ k\"a\" \"b | unexpected end of JSON input"},
    {"answer cut off", R"({"items":[)", kAnswer, "{ k\"items\" [ | unexpected EOF"},
    {"answer cut off in a literal", "tru", kAnswer, " | unexpected EOF"},
    {"answer cut off in a number", "[1.", kAnswer, "[ | unexpected EOF"},
    {"byte-order mark", "\xEF\xBB\xBF{}", kAnswer,
     " | invalid JSON: text begins with a UTF-8 byte-order mark"},
    {"not a byte-order mark", "\xEF\xBB{}", kFile,
     " | invalid JSON at offset 0: unexpected byte 0xEF"},
    {"a second value in a file", "{} {}", kFile,
     "{ } | invalid JSON at offset 3: unexpected character '{'"},
    {"NUL and text after a file's value", std::string("{}  \n\0xyz", 9), kFile,
     "{ } | invalid JSON at offset 5: unexpected byte 0x00"},
    {"NUL after a stored object", std::string("{}\0{\"uid\":\"EVIL\"}", 17), kFile,
     "{ } | invalid JSON at offset 2: unexpected byte 0x00"},
    {"missing colon", R"({"a" 1})", kFile,
     "{ k\"a\" | invalid JSON at offset 5: unexpected character '1'"},
    {"trailing comma", "[1,]", kFile, "[ 1=1 | invalid JSON at offset 3: unexpected character ']'"},
    {"leading zero", "[01]", kFile, "[ 0=0 | invalid JSON at offset 2: unexpected character '1'"},
    {"bad number", "[-x]", kFile, "[ | invalid JSON at offset 2: invalid number"},
    {"bad literal", "[nul]", kFile, "[ | invalid JSON at offset 4: invalid literal"},
    {"html page", "<html>", kAnswer, " | invalid JSON at offset 0: unexpected character '<'"},
    {"control character", "[\"a\x01\"]", kFile,
     "[ \"a | invalid JSON at offset 3: control character 0x01 in a string"},
    {"bad escape", R"(["a\q"])", kFile, "[ \"a | invalid JSON at offset 4: invalid escape"},
    {"bad unicode escape", R"(["a\u00zz"])", kFile,
     "[ \"a | invalid JSON at offset 7: invalid \\u escape"},
    {"byte beyond ASCII outside strings", "[\xC3\xA9]", kFile,
     "[ | invalid JSON at offset 1: unexpected byte 0xC3"},
    {"too deep", std::string(10001, '['), kAnswer,
     Opened(10000) + " | invalid JSON: nested too deeply"},
};

TEST(JsonTokenizer, EventsAndErrors) {
  for (const Case& c : kCases) EXPECT_EQ(Tokenize({c.text}, c.ending), c.want) << c.name;
}

// Every text cut at every byte, and fed a byte at a time, gives the events
// and the outcome of the whole text.
TEST(JsonTokenizer, EveryCutGivesTheSameEvents) {
  for (const Case& c : kCases) {
    // Each cut reads the whole text again, so the work grows with the square of the length. This
    // leaves out the row of 10001 brackets.
    if (c.text.size() > 200) continue;
    const std::string_view text = c.text;
    // The cut also falls at 0 and at the end, so an empty piece comes first or last: "12" is fed
    // as "" and "12", "1" and "2", "12" and "". An empty piece must change nothing.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(Tokenize({text.substr(0, cut), text.substr(cut)}, c.ending), c.want)
          << c.name << " cut at " << cut;
    }
    // For an empty text this list stays empty, and Finish is reached without a single Feed.
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
    EXPECT_EQ(Tokenize(bytes, c.ending), c.want) << c.name << " a byte at a time";
  }
}

TEST(JsonTokenizer, AnAnswerTakesNothingAfterItsFirstValue) {
  EventLog log;
  JsonTokenizer tokenizer(log, JsonEnding::kFirstValue);
  EXPECT_TRUE(tokenizer.Feed("{\"a\":"));
  EXPECT_FALSE(tokenizer.Done());
  // The piece closes the array and the object, and the rest of it is left unread. Feed answers
  // false although nothing is wrong, which Done confirms.
  EXPECT_FALSE(tokenizer.Feed("[]} and then"));
  EXPECT_TRUE(tokenizer.Done());
  // Were this piece read, a second "{" would show in the log compared below.
  EXPECT_FALSE(tokenizer.Feed("{"));
  EXPECT_TRUE(tokenizer.Finish());
  EXPECT_EQ(log.str(), "{ k\"a\" [ ] }");
  // A fault ends the reading as soon as it is seen.
  EventLog other;
  JsonTokenizer refused(other, JsonEnding::kFirstValue);
  EXPECT_FALSE(refused.Feed("{\"a\":x"));
  EXPECT_FALSE(refused.Feed("}"));
  // The five bytes {"a": have offsets 0 to 4, so "x" is at 5. The "}" fed afterwards leaves this
  // first error in place.
  EXPECT_EQ(refused.Finish().error().message, "invalid JSON at offset 5: unexpected character 'x'");
}

TEST(JsonTokenizer, LongStringsComeInPiecesOfTheText) {
  // A long plain run is handed on as it stands in the piece, not copied.
  struct Pieces : EventLog {
    // Counts instead of logging, so the megabyte of text is not gathered in the log.
    void StringPiece(std::string_view text) override {
      ++count;
      size += text.size();
    }
    size_t count = 0;
    size_t size = 0;
  } pieces;
  JsonTokenizer tokenizer(pieces, JsonEnding::kDocument);
  const std::string chunk(1 << 16, 'A');
  // The quotes are fed on their own, so that each chunk is nothing but plain characters inside the
  // string.
  tokenizer.Feed("\"");
  for (int i = 0; i < 16; ++i) tokenizer.Feed(chunk);
  tokenizer.Feed("\"");
  EXPECT_TRUE(tokenizer.Finish());
  // One piece for each chunk: a run split up, or an empty piece sent for a quote, would change the
  // count. The size, 16 times 65536, shows that no character was lost or repeated.
  EXPECT_EQ(pieces.count, 16u);
  EXPECT_EQ(pieces.size, 16u << 16);
}

}  // namespace
}  // namespace crv::codec
