/*
 * Pins the exact text produced by string escaping, the writer's chained calls, number formatting
 * and re-indenting. Each test compares whole output strings, so a change of a single blank, comma
 * or hex digit's case fails. Apart from one long chain of calls and a single top-level value, the
 * tests are tables of inputs and expected texts.
 */
#include "codec/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace crv::codec {
namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(AppendJsonString, Escapes) {
  struct Case {
    const char* name;
    // Held as std::string because one row contains a NUL byte; that row gives its length, 7, since
    // a plain literal would end at the NUL.
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "abc", R"("abc")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"line feed, return, tab", "\n\r\t", R"("\n\r\t")"},
      {"other controls lower-case hex", std::string("\x00\x01\x08\x0b\x0c\x1b\x1f", 7),
       R"("\u0000\u0001\u0008\u000b\u000c\u001b\u001f")"},
      {"space and delete as they are", " \x7f", "\" \x7f\""},
      {"html characters", "<a>&", R"("\u003ca\u003e\u0026")"},
      {"slash as it is", "a/b", R"("a/b")"},
      {"line and paragraph separators", "x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
      {"neighbours of the separators", "\u2027\u202a", "\"\u2027\u202a\""},
      {"non-ascii as it is", "é€😀", "\"é€😀\""},
      {"windows path", "C:\\maps\\P", R"("C:\\maps\\P")"},
      {"lone continuation byte", "a\x80z", R"("a\ufffdz")"},
      {"invalid lead bytes", "\xc0\xc1\xf5\xff", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"overlong two-byte slash", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"overlong three-byte", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"cut-off character counts once", "\xe2\x82z", R"("\ufffdz")"},
      {"cut-off four-byte at end", "a\xf0\x9f\x98", R"("a\ufffd")"},
      {"two-byte lead before ascii", "\xc3(", R"("\ufffd(")"},
      {"cut-off separator", "\xe2\x80", R"("\ufffd")"},
  };
  // The broken UTF-8 rows fix how many replacements appear. 0xc0 0xaf gives two, as neither byte
  // can begin a character, while 0xf0 0x9f 0x98 at the end is a valid start cut short and gives
  // one.
  for (const Case& c : cases) EXPECT_EQ(Quoted(c.in), c.want) << c.name;
}

// The chain puts a value after each thing that could upset the commas: after empty containers,
// after a nested array closes and after raw text. The Uint argument is the largest 64-bit value,
// which Int could not hold.
TEST(JsonWriter, PlacesCommasAndKeepsMemberOrder) {
  JsonWriter w;
  w.BeginObject()
      .Key("z")
      .String("1")
      .Key("a")
      .BeginArray()
      .Int(-5)
      .Uint(18446744073709551615u)
      .Bool(true)
      .Bool(false)
      .Null()
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .EndArray()
      .Key("raw")
      .Raw(R"({"x":[1]})")
      .Key("<k>")
      .Int(0)
      .EndObject();
  EXPECT_EQ(w.str(),
            R"({"z":"1","a":[-5,18446744073709551615,true,false,null,{},[]],"raw":{"x":[1]},)"
            R"("\u003ck\u003e":0})");
}

// With no container open, the value is written without any comma. Take moves the text out, so the
// writer is not used after it.
TEST(JsonWriter, TopLevelScalarAndTake) {
  JsonWriter w;
  w.String("x");
  EXPECT_EQ(w.Take(), R"("x")");
}

// The rows sit on both sides of each limit: 1e-6 is written out but 9.99e-7 keeps its exponent,
// and 1e20 is written out but 1e21 is not. Negative zero keeps its sign.
TEST(JsonWriter, DoubleShortestForm) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {3200.5, "3200.5"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {1.234e-10, "1.234e-10"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    // A new writer for each row, because values written at the top level would run together
    // without a separator.
    JsonWriter w;
    w.Double(c.in);
    EXPECT_EQ(w.str(), c.want) << "value " << c.in;
  }
}

// The row with structure characters ends its value in an escaped backslash, so the quote after it
// really closes the string; skipping one character instead of two after a backslash would run past
// it. The last row shows that blanks between brackets still count as an empty array.
TEST(IndentJson, Table) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  } cases[] = {
      {"flat object", R"({"a":"x","b":1})", "{\n  \"a\": \"x\",\n  \"b\": 1\n}"},
      {"empty object", "{}", "{}"},
      {"empty array", "[]", "[]"},
      {"empty containers as members", R"({"a":[],"b":{}})", "{\n  \"a\": [],\n  \"b\": {}\n}"},
      {"nested", R"({"p":"P","inner":{"list":[{"a":"T","b":"C"}]}})",
       "{\n  \"p\": \"P\",\n  \"inner\": {\n    \"list\": [\n      {\n        \"a\": "
       "\"T\",\n        \"b\": \"C\"\n      }\n    ]\n  }\n}"},
      {"array of scalars", "[1,null,true]", "[\n  1,\n  null,\n  true\n]"},
      {"structure characters inside strings", R"({"a\"{[,:":"}],\\"})",
       "{\n  \"a\\\"{[,:\": \"}],\\\\\"\n}"},
      {"scalar", R"("x")", R"("x")"},
      {"white space between tokens is dropped", "{ \"a\" : [ ] }", "{\n  \"a\": []\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(IndentJson(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace crv::codec
