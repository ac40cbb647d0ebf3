/*
 * Runs ObjectReader, and in one test RecordReading, over small JSON texts and compares the filled
 * fields or the exact error text. The larger tests are driven by tables, whose cases give an
 * input, the wanted fields and the wanted error. Readers write through references, so the record
 * or sink is declared before its reader and looked at once the read has returned. Error texts are
 * compared whole, so a change of wording in the reader or the tokenizer shows up here.
 */
#include "codec/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace crv::codec {
namespace {

// The error text, or "" when the parse succeeded.
template <class T>
std::string ErrorOf(const Result<T>& result) {
  // An error with an empty message would pass for success here.
  return result ? "" : result.error().message;
}

// Covers the string, integer and bool fields; the second string is there for a key registered with
// a capital letter.
struct Record {
  std::string name;
  std::string upper_name;
  int64_t count = 0;
  bool flag = false;
};

// The reader returned holds references into `record` and must not be used after it is gone.
// "Title" is registered with a capital, so a text holding "title" reaches its field through the
// match that ignores case.
ObjectReader RecordReader(Record& record) {
  return ObjectReader()
      .String("name", record.name)
      .String("Title", record.upper_name)
      .Int64("count", record.count)
      .Bool("flag", record.flag);
}

// `record` is a copy that serves as the starting state, so a preset passed in stays unchanged from
// case to case. On failure the half-filled copy is dropped and the error alone is returned.
Result<Record> ReadRecord(std::string_view text, Record record = {}) {
  Result<void> read = RecordReader(record).ReadDocument(text, "record");
  if (!read) return std::unexpected(read.error());
  return record;
}

// Offsets in the wanted errors count bytes from the start of the text: in {"name":5,"count":} the
// first member and its comma take 10 bytes and "count": takes 8, so the stray brace stands at 18.
// That case also shows the syntax error displacing the type error found earlier at "name".
TEST(ObjectReader, ReadingRules) {
  // Each value differs from the field's default, so a field that was left alone can be told from
  // one that was reset.
  const Record preset{"old", "OLD", 7, true};
  struct Case {
    const char* name;
    std::string text;
    // Compared only for cases that want no error; the failing ones leave it empty.
    Record want;
    std::string want_error;
  } cases[] = {
      {"exact keys",
       R"({"name":"n","Title":"t","count":3,"flag":false})",
       {"n", "t", 3, false},
       ""},
      {"keys in another case",
       R"({"NAME":"n","title":"t","Count":3,"FLAG":false})",
       {"n", "t", 3, false},
       ""},
      {"unknown members skipped", R"({"other":{"x":[1]},"name":"n"})", {"n", "OLD", 7, true}, ""},
      {"null leaves the field", R"({"name":null,"count":null})", preset, ""},
      {"null after a value keeps the value",
       R"({"name":"n","name":null})",
       {"n", "OLD", 7, true},
       ""},
      {"last member wins", R"({"name":"a","Name":"b"})", {"b", "OLD", 7, true}, ""},
      {"null document", "null", preset, ""},
      {"empty object", "{}", preset, ""},
      {"number for text", R"({"name":5})", {}, R"(cannot read JSON number as string for "name")"},
      {"text for number",
       R"({"count":"5"})",
       {},
       R"(cannot read JSON string as integer for "count")"},
      {"object for bool", R"({"flag":{}})", {}, R"(cannot read JSON object as bool for "flag")"},
      {"wrong type in skipped member is fine", R"({"unknown":5})", preset, ""},
      {"array document", "[]", {}, R"(cannot read JSON array as object for "record")"},
      {"string document", R"("x")", {}, R"(cannot read JSON string as object for "record")"},
      {"large number",
       R"({"count":9223372036854775808})",
       {},
       R"(JSON number for "count" is not a 64-bit integer)"},
      {"fraction", R"({"count":1.0})", {}, R"(JSON number for "count" is not a 64-bit integer)"},
      {"first type error wins",
       R"({"flag":1,"name":2})",
       {},
       R"(cannot read JSON number as bool for "flag")"},
      // As when the whole text is parsed before any field is read.
      {"syntax error after a type error",
       R"({"name":5,"count":})",
       {},
       "invalid JSON at offset 18: unexpected character '}'"},
      // Whatever a member that no field takes holds, as long as it is JSON.
      {"skipped numbers of any size",
       R"({"x":[1e400,-1e400,123456789012345678901234567890],"name":"n"})",
       {"n", "OLD", 7, true},
       ""},
      {"a number too large for a double in a field",
       R"({"count":1e400})",
       {},
       R"(JSON number for "count" is not a 64-bit integer)"},
      {"a long key matches nothing",
       "{\"" + std::string(5000, 'n') + "\":1,\"name\":\"n\"}",
       {"n", "OLD", 7, true},
       ""},
      {"ill-formed UTF-8 and lone surrogates read as U+FFFD",
       "{\"name\":\"a\xff\\ud800z\",\"Title\":\"\\udc00\xe2\x82\"}",
       {"a\uFFFD\uFFFDz", "\uFFFD\uFFFD", 7, true},
       ""},
      {"escapes", R"({"name":"\u00e9\u003c\n\ud83d\ude00"})", {"é<\n😀", "OLD", 7, true}, ""},
      {"skipped member nested deeply",
       R"({"x":[{"y":[[{}],{"z":null}]}],"name":"n"})",
       {"n", "OLD", 7, true},
       ""},
  };
  for (const Case& c : cases) {
    auto record = ReadRecord(c.text, preset);
    EXPECT_EQ(ErrorOf(record), c.want_error) << c.name;
    // A failed result holds no record to look into, and an unwanted failure has already been
    // reported by the comparison of errors.
    if (!record || !c.want_error.empty()) continue;
    EXPECT_EQ(record->name, c.want.name) << c.name;
    EXPECT_EQ(record->upper_name, c.want.upper_name) << c.name;
    EXPECT_EQ(record->count, c.want.count) << c.name;
    EXPECT_EQ(record->flag, c.want.flag) << c.name;
  }
}

// "KEY" equals neither key exactly and both when case is ignored; the test expects it in the field
// registered first. Had it gone to `upper`, it would have replaced "exact".
TEST(ObjectReader, ExactKeyBeatsCaseInsensitiveOne) {
  std::string lower, upper;
  auto read = ObjectReader()
                  .String("key", lower)
                  .String("Key", upper)
                  .ReadDocument(R"({"Key":"exact","KEY":"folded"})", "r");
  ASSERT_TRUE(read);
  EXPECT_EQ(upper, "exact");
  EXPECT_EQ(lower, "folded");
}

// A record holding an object and an array of records, as the stored
// files do.
struct Nested {
  std::string id;
  // Optional, so that an array never begun (nullopt) differs from an empty one.
  std::optional<std::vector<std::string>> tags;
};

// The order of the callbacks matters: `begin` puts a fresh vector into `tags`, which drops the
// elements of an earlier array, and the element callback then dereferences it. Each element's
// reader refers to the string just appended, and the next append may move the strings, so a reader
// is good only until the next element starts. A null element leaves its appended string empty,
// which gives the "" between "x" and "z".
ObjectReader NestedReader(Nested& nested) {
  return ObjectReader()
      .Object("inner", "inner", [&nested] { return ObjectReader().String("id", nested.id); })
      .Array(
          "tags", [&nested] { nested.tags.emplace(); },
          [&nested] { return ObjectReader().String("t", nested.tags->emplace_back()); });
}

TEST(ObjectReader, NestedObjectsAndArraysOfRecords) {
  struct Case {
    const char* name;
    const char* text;
    std::string want_id;
    std::optional<std::vector<std::string>> want_tags;
    std::string want_error;
  } cases[] = {
      {"both", R"({"inner":{"id":"a"},"tags":[{"t":"x"},null,{"T":"z","u":1}]})", "a",
       std::vector<std::string>{"x", "", "z"}, ""},
      {"null array leaves it", R"({"tags":null})", "", std::nullopt, ""},
      {"empty array", R"({"tags":[]})", "", std::vector<std::string>{}, ""},
      {"later array replaces", R"({"tags":[{"t":"x"}],"TAGS":[{"t":"y"}]})", "",
       std::vector<std::string>{"y"}, ""},
      {"object for array", R"({"tags":{}})", "", std::nullopt,
       R"(cannot read JSON object as array for "tags")"},
      {"number element", R"({"tags":[{"t":"x"},5]})", "", std::nullopt,
       R"(cannot read JSON number as object for "tags")"},
      {"array element", R"({"tags":[[]]})", "", std::nullopt,
       R"(cannot read JSON array as object for "tags")"},
      {"array for object", R"({"inner":[{"id":"a"}]})", "", std::nullopt,
       R"(cannot read JSON array as object for "inner")"},
      {"string for object", R"({"inner":"a"})", "", std::nullopt,
       R"(cannot read JSON string as object for "inner")"},
      {"wrong type inside an element", R"({"tags":[{"t":{}}]})", "", std::nullopt,
       R"(cannot read JSON object as string for "t")"},
  };
  for (const Case& c : cases) {
    Nested streamed;
    const Result<void> read = NestedReader(streamed).ReadDocument(c.text, "nested");
    EXPECT_EQ(ErrorOf(read), c.want_error) << c.name;
    // A failed read may have filled part of the record, such as the "x" read before the number
    // element, so its fields are not compared.
    if (!c.want_error.empty()) continue;
    EXPECT_EQ(streamed.id, c.want_id) << c.name;
    EXPECT_EQ(streamed.tags, c.want_tags) << c.name;
  }
}

// Tells apart the ways an answer can end early: no value at all gives "EOF", a value cut short
// gives "unexpected EOF".
TEST(ObjectReader, FirstValueRulesForAnswers) {
  Record record;
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadFirstValue(R"({"name":"n"} trailing)", "r")), "");
  EXPECT_EQ(record.name, "n");
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadFirstValue("", "r")), "EOF");
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadFirstValue(R"({"name":"n")", "r")), "unexpected EOF");
  // One bracket deeper than 10000. The text is also an array where an object is wanted, yet the
  // nesting error is the one reported, as syntax errors come first.
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadDocument(deep, "r")),
            "invalid JSON: nested too deeply");
}

// Stored files: nothing but white space after the value, whatever follows.
TEST(ObjectReader, NothingButWhiteSpaceAfterAStoredValue) {
  // The lengths are given because a string built from the bare literal would stop at its first
  // zero byte. The object takes 12 bytes, so that byte stands at offset 12 in the first two texts
  // and at 15 in the third, after two spaces and a newline.
  const std::string texts[] = {
      std::string("{\"name\":\"n\"}\0", 13),
      std::string("{\"name\":\"n\"}\0{\"name\":\"EVIL\"}", 29),
      std::string("{\"name\":\"n\"}  \n\0xyz", 19),
  };
  for (const std::string& text : texts) {
    Record record;
    EXPECT_EQ(
        ErrorOf(RecordReader(record).ReadDocument(text, "r")),
        "invalid JSON at offset " + std::to_string(text.find('\0')) + ": unexpected byte 0x00")
        << text;
    // An answer is its first value: what follows it is not read.
    EXPECT_EQ(ErrorOf(RecordReader(record).ReadFirstValue(text, "r")), "") << text;
    // Would be "EVIL" for the second text if reading went on past the first value.
    EXPECT_EQ(record.name, "n");
  }
}

// A string field that streams: its sink sees each member's text in pieces,
// and only the members of the right type.
TEST(ObjectReader, AStreamFieldGetsEachMembersTextAsItIsRead) {
  // Writes "<" and ">" for Begin and End, so that one string shows the order of the calls and
  // where each member's text starts and stops. The count of pieces is kept apart, since appending
  // hides how the text was divided.
  struct Log : JsonStringSink {
    void Begin() override { text += "<"; }
    void Piece(std::string_view piece) override {
      text.append(piece);
      ++pieces;
    }
    void End() override { text += ">"; }
    std::string text;
    int pieces = 0;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string want;
    std::string want_error;
  } cases[] = {
      {"one", R"({"data":"abc"})", "<abc>", ""},
      {"repeated and in another case", R"({"data":"a\nb","DATA":"c","data":null})", "<a\nb><c>",
       ""},
      {"skipped elsewhere", R"({"x":{"data":"no"},"data":"yes"})", "<yes>", ""},
      {"wrong type", R"({"data":5})", "", R"(cannot read JSON number as string for "data")"},
      {"nothing after a type error", R"({"n":"x","data":"late"})", "",
       R"(cannot read JSON string as integer for "n")"},
  };
  for (const Case& c : cases) {
    Log log;
    int64_t n = 0;
    const Result<void> read =
        ObjectReader().Int64("n", n).Stream("data", log).ReadDocument(c.text, "r");
    EXPECT_EQ(ErrorOf(read), c.want_error) << c.name;
    // Checked for failing cases too: the sink must have received nothing when the type error comes
    // before its member or is in it.
    EXPECT_EQ(log.text, c.want) << c.name;
  }
  // Fed in pieces, a long value reaches the sink in pieces, never whole.
  Log log;
  // Named rather than passed as a temporary, because the reading needs the reader to outlive it.
  const ObjectReader reader = ObjectReader().Stream("data", log);
  RecordReading reading(reader, "r", JsonEnding::kFirstValue);
  // This piece ends just after the opening quote, so the string has begun but has no text yet.
  EXPECT_TRUE(reading.Feed(R"({"data":")"));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(reading.Feed(std::string(1000, 'x')));
  // The quote ends the string and the brace ends the first value, so Feed returns false and "
  // more" is left unread.
  EXPECT_FALSE(reading.Feed(R"("} more)"));
  EXPECT_TRUE(reading.Finish());
  // 100 pieces of 1000 bytes, plus the "<" and ">" of the log.
  EXPECT_EQ(log.text.size(), 100002u);
  // One piece for each Feed of plain text; the last Feed starts with the closing quote and adds no
  // empty piece.
  EXPECT_EQ(log.pieces, 100);
}

}  // namespace
}  // namespace crv::codec
