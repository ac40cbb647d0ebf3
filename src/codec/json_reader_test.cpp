/*
 * Checks the JSON reader along its two routes: text parsed into a tree whose values are then read,
 * and text read straight into the fields of a record. The table tests for records run each text
 * through both routes on separate copies and expect the same errors, so a rule changed on one
 * route has to change on the other. Expected errors are whole messages, not just failures, and an
 * empty string stands for success. Most tests are tables whose rows identify themselves when a
 * check fails.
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
  // error() is reached only when the result holds one. A failure with an empty message would look
  // like success here, so the tables rely on every real error having some text.
  return result ? "" : result.error().message;
}

// A text that ends too soon gives one message wherever it stops: the empty text, a string without
// its closing quote and an object without its brace all fail alike. Text after a complete value is
// a different error, marked by "expected end of input".
TEST(ParseJsonDocument, AcceptsOneValueAndNothingButWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::string want_error;  // "" = parses
  } cases[] = {
      {"object", R"({"a":1})", ""},
      {"white space around", " \t\r\n{}\n ", ""},
      {"scalar", "12", ""},
      {"null", "null", ""},
      {"empty", "", "unexpected end of JSON input"},
      {"only white space", " \n", "unexpected end of JSON input"},
      {"cut off", R"({"a":"b)", "unexpected end of JSON input"},
      {"cut off after member", R"({"a":1)", "unexpected end of JSON input"},
      {"byte-order mark", "\xEF\xBB\xBF{}",
       "invalid JSON: text begins with a UTF-8 byte-order mark"},
      {"second value", "{} {}",
       "invalid JSON: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"trailing letter", "{}x",
       "invalid JSON: syntax error while parsing value - invalid literal; expected end of input"},
      {"missing colon", R"({"a" 1})",
       "invalid JSON: syntax error while parsing object separator - unexpected number literal; "
       "expected ':'"},
      {"comment", "{} // x",
       "invalid JSON: syntax error while parsing value - invalid literal; "
       "expected end of input"},
      {"raw control character in string", "\"a\x01\"",
       "invalid JSON: syntax error while parsing value - invalid string: control character U+0001 "
       "(SOH) must be escaped to \\u0001"},
      // The echo of the text read is never shown, even when it looks like the
      // end of a message.
      {"echo holding an expectation", "\"a'; expected \x01\"",
       "invalid JSON: syntax error while parsing value - invalid string: control character U+0001 "
       "(SOH) must be escaped to \\u0001"},
      {"echo holding a token name", "[\"a'; expected ']'\x01",
       "invalid JSON: syntax error while parsing value - invalid string: control character U+0001 "
       "(SOH) must be escaped to \\u0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(ParseJsonDocument(c.text)), c.want_error) << c.name;
}

// The same kinds of text as in the stored-file table, with other outcomes: `{"a":1}{"b"` passes
// because reading ends at the first closing brace, and the cut-off second object is not looked at.
// An empty text and a cut-off one have different messages here, "EOF" and "unexpected EOF", so a
// caller can tell no answer from a partial one.
TEST(ParseFirstJsonValue, IgnoresWhatFollowsTheFirstValue) {
  struct Case {
    const char* name;
    std::string text;
    std::string want_error;
  } cases[] = {
      {"object", R"({"items":[]})", ""},
      {"second value ignored", R"({"a":1}{"b")", ""},
      {"garbage ignored", "{}\n<html>", ""},
      {"empty", "", "EOF"},
      {"only white space", " \r\n\t", "EOF"},
      {"cut off", R"({"items":[)", "unexpected EOF"},
      {"cut off literal", "tru", "unexpected EOF"},
      {"byte-order mark", "\xEF\xBB\xBF{}",
       "invalid JSON: text begins with a UTF-8 byte-order mark"},
      {"html page", "<html>", "invalid JSON: syntax error while parsing value - invalid literal"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf(ParseFirstJsonValue(c.text)), c.want_error) << c.name;
}

TEST(ParseJsonDocument, BuildsTheTreeInOrderWithRepeatedKeys) {
  auto value = ParseJsonDocument(R"({"b":[1,-2,1.5,"x",true,null,{}],"a":"1","a":"2"})");
  // An ASSERT, not an EXPECT, because the lines below dereference the value.
  ASSERT_TRUE(value) << value.error().message;
  ASSERT_EQ(value->kind(), JsonValue::Kind::kObject);
  // Three members, not two: both "a" members stay in the tree, at positions 1 and 2. Choosing
  // between repeated keys is left to the code that reads the tree.
  ASSERT_EQ(value->members().size(), 3u);
  EXPECT_EQ(value->members()[0].key, "b");
  EXPECT_EQ(value->members()[2].key, "a");
  const auto& elements = value->members()[0].value.elements();
  ASSERT_EQ(elements.size(), 7u);
  // The "e" passed to these reads only names the value in an error message; it selects nothing.
  EXPECT_EQ(elements[0].GetInt64("e").value(), 1);
  EXPECT_EQ(elements[1].GetInt64("e").value(), -2);
  EXPECT_EQ(elements[2].GetDouble("e").value(), 1.5);
  EXPECT_EQ(elements[3].GetString("e").value(), "x");
  EXPECT_TRUE(elements[4].GetBool("e").value());
  EXPECT_TRUE(elements[5].IsNull());
  EXPECT_EQ(elements[6].kind(), JsonValue::Kind::kObject);
}

// One replacement character stands for each broken sequence, not for each byte: 0xff gives one,
// and 0xe2 0x82, a three-byte character cut short by the "z", gives one more. The "z" itself must
// survive.
TEST(ParseJsonDocument, IllFormedUtf8InStringsReadsAsReplacementCharacter) {
  auto value = ParseJsonDocument("\"a\xff\xe2\x82z\"");
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(value->GetString("s").value(), "a\uFFFD\uFFFDz");
  EXPECT_EQ(ParseJsonDocument(R"("\u00e9\u003c")")->GetString("s").value(), "é<");
}

TEST(ParseJsonDocument, UnpairedSurrogateEscapesReadAsReplacementCharacter) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"("\ud83d\ude00")", "😀"},       {R"("\ud83dx")", "\uFFFDx"},
      {R"("\udE00")", "\uFFFD"},        {R"("\ud800\ud83d\ude00")", "\uFFFD😀"},
      {R"("\ud800\u0041")", "\uFFFDA"}, {R"("\\ud800")", "\\ud800"},
      {R"("\"\ud800")", "\"\uFFFD"},
  };
  for (const Case& c : cases) {
    auto value = ParseJsonDocument(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().message;
    EXPECT_EQ(value->GetString("s").value(), c.want) << c.text;
  }
  // Member keys are repaired in the same way as string values.
  auto keyed = ParseJsonDocument(R"({"\udc00":"\ud800"})");
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->members()[0].key, "\uFFFD");
}

TEST(ParseJsonDocument, RefusesAbsurdNesting) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The limit is inclusive: 10000 open arrays pass and one more fails. The numbers repeat
  // kMaxJsonDepth as literals, so changing the constant means changing this test and the one for
  // ReadDocument.
  EXPECT_TRUE(ParseJsonDocument(nested(10000)));
  EXPECT_EQ(ErrorOf(ParseJsonDocument(nested(10001))), "invalid JSON: nested too deeply");
}

// Every row parses; only the typed read may fail. The number one past INT64_MAX is therefore valid
// JSON that GetInt64 refuses, and 1e3 is refused for the way it is written, although its value is
// whole.
TEST(JsonValue, IntegerReadsNeedIntegersThatFit) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;  // nullopt = fails
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"1712000000000", 1712000000000},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = ParseJsonDocument(c.text);
    ASSERT_TRUE(value) << c.text;
    auto number = value->GetInt64("n");
    if (c.want) {
      // No row wants -1, so a read that fails unexpectedly shows up as a mismatch instead of an
      // access to a missing value.
      EXPECT_EQ(number.value_or(-1), *c.want) << c.text;
    } else {
      EXPECT_FALSE(number) << c.text;
    }
  }
  EXPECT_EQ(ErrorOf(ParseJsonDocument(R"("5")")->GetInt64("createdAt")),
            R"(cannot read JSON string as integer for "createdAt")");
}

struct Record {
  std::string name;
  std::string upper_name;
  int64_t count = 0;
  bool flag = false;
};

// The reader keeps pointers to the fields of `record`, so the record must outlive it and must not
// move. "Title" is the one key with a capital, which lets the tests fold letter case in both
// directions.
ObjectReader RecordReader(Record& record) {
  return ObjectReader()
      .String("name", record.name)
      .String("Title", record.upper_name)
      .Int64("count", record.count)
      .Bool("flag", record.flag);
}

// `read` of the text's tree, or the parse's error.
template <class Read>
Result<void> ReadTree(std::string_view text, Read read) {
  // The whole text is parsed before `read` runs, so a syntax error anywhere hides type errors. The
  // direct route has to imitate this order.
  auto value = ParseJsonDocument(text);
  if (!value) return std::unexpected(value.error());
  return read(*value);
}

// The record read from the text straight, checked against the same read
// from the text's tree: the two ways must agree on every text.
Result<Record> ReadRecord(std::string_view text, Record record = {}) {
  // Copied before either read runs, so both routes start from the same field values and a field
  // left alone compares equal.
  Record from_tree = record;
  Result<void> tree_read = ReadTree(
      text, [&](const JsonValue& value) { return RecordReader(from_tree).Read(value, "record"); });
  Result<void> read = RecordReader(record).ReadDocument(text, "record");
  // A disagreement is reported here without ending the test; the caller then gets the outcome of
  // the direct route.
  EXPECT_EQ(ErrorOf(read), ErrorOf(tree_read)) << text;
  if (!read) return std::unexpected(read.error());
  // A field added to Record is compared between the routes only if it is added to both lists.
  EXPECT_EQ(std::tie(record.name, record.upper_name, record.count, record.flag),
            std::tie(from_tree.name, from_tree.upper_name, from_tree.count, from_tree.flag))
      << text;
  return record;
}

TEST(ObjectReader, ReadingRules) {
  // Each value differs from the field's default, so a field that was left alone can be told from
  // one that was reset: a null "count" must still give 7, not 0.
  const Record preset{"old", "OLD", 7, true};
  struct Case {
    const char* name;
    const char* text;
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
       "invalid JSON: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
       "literal"},
      {"skipped member nested deeply",
       R"({"x":[{"y":[[{}],{"z":null}]}],"name":"n"})",
       {"n", "OLD", 7, true},
       ""},
  };
  // The row with two type errors shows that the order of the text decides, not the order of the
  // fields: "name" is added to the reader before "flag", but "flag" comes first in the text and is
  // the one reported.
  for (const Case& c : cases) {
    auto record = ReadRecord(c.text, preset);
    EXPECT_EQ(ErrorOf(record), c.want_error) << c.name;
    // Rows that expect an error leave `want` empty as a filler, so their fields are not compared.
    if (!record || !c.want_error.empty()) continue;
    EXPECT_EQ(record->name, c.want.name) << c.name;
    EXPECT_EQ(record->upper_name, c.want.upper_name) << c.name;
    EXPECT_EQ(record->count, c.want.count) << c.name;
    EXPECT_EQ(record->flag, c.want.flag) << c.name;
  }
}

// "Key" equals the second field exactly and goes there, although the first field would also match
// it ignoring case. "KEY" equals neither exactly and both ignoring case; it is expected in `key`,
// the field added first, and must not overwrite "exact".
TEST(ObjectReader, ExactKeyBeatsCaseInsensitiveOne) {
  std::string lower, upper;
  auto value = ParseJsonDocument(R"({"Key":"exact","KEY":"folded"})");
  ASSERT_TRUE(value);
  auto read = ObjectReader().String("key", lower).String("Key", upper).Read(*value, "r");
  ASSERT_TRUE(read);
  EXPECT_EQ(upper, "exact");
  EXPECT_EQ(lower, "folded");
}

// A record holding an object and an array of records, as the stored
// files do.
struct Nested {
  std::string id;
  // Optional, so that an array that was absent or null (nullopt) differs from one that was present
  // and empty.
  std::optional<std::vector<std::string>> tags;
};

// The array's first callback must run before its second: it creates the vector that the second
// dereferences, and replaces what an earlier "tags" member filled. The second adds a string and
// hands out a reference to it, which the next element's emplace_back may invalidate, so each
// element has to be finished before the next is opened. A null element still keeps its added
// string, hence the "" between "x" and "z".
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
    // Separate records for the two routes, fresh in each row, since reading a second time into the
    // same one could hide a value that was never set.
    Nested streamed, from_tree;
    const Result<void> read = NestedReader(streamed).ReadDocument(c.text, "nested");
    const Result<void> tree_read = ReadTree(c.text, [&](const JsonValue& value) {
      return NestedReader(from_tree).Read(value, "nested");
    });
    EXPECT_EQ(ErrorOf(read), c.want_error) << c.name;
    EXPECT_EQ(ErrorOf(tree_read), c.want_error) << c.name;
    // The wanted fields of failing rows are fillers; a failed read promises nothing about what it
    // had filled by then.
    if (!c.want_error.empty()) continue;
    EXPECT_EQ(streamed.id, c.want_id) << c.name;
    EXPECT_EQ(streamed.tags, c.want_tags) << c.name;
    EXPECT_EQ(from_tree.tags, c.want_tags) << c.name;
  }
}

TEST(ObjectReader, FirstValueRulesForAnswers) {
  Record record;
  // The stray word after the object is no error under the answer rules, and the field is filled
  // all the same.
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadFirstValue(R"({"name":"n"} trailing)", "r")), "");
  EXPECT_EQ(record.name, "n");
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadFirstValue("", "r")), "EOF");
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadFirstValue(R"({"name":"n")", "r")), "unexpected EOF");
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  // An array at the top would also be a type error for this reader. The nesting message is
  // expected because errors of the text come before errors of type.
  EXPECT_EQ(ErrorOf(RecordReader(record).ReadDocument(deep, "r")),
            "invalid JSON: nested too deeply");
}

// The later "LOCALID" wins over the exact "localId", since position decides here and not
// exactness; the null after it is passed over. This differs from choosing a field for a member,
// where an exact key comes first.
TEST(FindMember, LastNonNullMemberIgnoringCase) {
  auto value = ParseJsonDocument(R"({"localId":"a","LOCALID":"b","localid":null,"x":1})");
  ASSERT_TRUE(value);
  // The result points into the tree held by `value`, so it is usable only while that tree lives.
  const JsonValue* found = FindMember(*value, "localId");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetString("localId").value(), "b");
  EXPECT_EQ(FindMember(*value, "idToken"), nullptr);
  // A member that is there but null gives the same nullptr as a missing one.
  EXPECT_EQ(FindMember(*ParseJsonDocument(R"({"a":null})"), "a"), nullptr);
}

}  // namespace
}  // namespace crv::codec
