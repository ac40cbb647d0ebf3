#include "config/records.h"

#include <gtest/gtest.h>

#include <string>

#include "config/records_json.h"

namespace crv::config {
namespace {

// The fields hold different values, so two swapped members would show. The braces fill the members
// of the base record first and LastPush at the end; the backslashes in the path are there to be
// escaped in the file.
ProjectConfigWithPush PushedProject() {
  ProjectConfigWithPush config{"U", "S", "P", "M", "C:\\maps\\P", std::nullopt};
  config.LastPush = PushResponse{std::vector<PushResult>{{"T", "C"}}};
  return config;
}

TEST(RecordFiles, PushedProjectFileByteForByte) {
  EXPECT_EQ(ProjectConfigWithPushFileText(PushedProject()),
            "{\n"
            "  \"uid\": \"U\",\n"
            "  \"server\": \"S\",\n"
            "  \"project\": \"P\",\n"
            "  \"mainMindMap\": \"M\",\n"
            "  \"mainMindMapHome\": \"C:\\\\maps\\\\P\",\n"
            "  \"lastPush\": {\n"
            "    \"results\": [\n"
            "      {\n"
            "        \"type\": \"T\",\n"
            "        \"content\": \"C\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(RecordFiles, AuthorizationFile) {
  // The empty server checks that a member without text is still written, as "".
  Authorization authorization{"a@b.c", "box", "", {"uid-1"}, 1712000000123};
  EXPECT_EQ(AuthorizationFileText(authorization),
            "{\n"
            "  \"email\": \"a@b.c\",\n"
            "  \"machine\": \"box\",\n"
            "  \"server\": \"\",\n"
            "  \"user\": {\n"
            "    \"uid\": \"uid-1\"\n"
            "  },\n"
            "  \"createdAt\": 1712000000123\n"
            "}");
}

TEST(RecordFiles, LastPushAndResultsForms) {
  ProjectConfigWithPush config;
  config.Project = "p <&>";
  // The part that the cases share. It stops before the comma, because that comma comes with
  // lastPush and is missing when there is none.
  const std::string escaped_head =
      "{\n  \"uid\": \"\",\n  \"server\": \"\",\n  \"project\": \"p \\u003c\\u0026\\u003e\",\n"
      "  \"mainMindMap\": \"\",\n  \"mainMindMapHome\": \"\"";
  struct Case {
    const char* name;
    std::optional<PushResponse> last_push;
    std::string want_tail;
  } cases[] = {
      {"no last push", std::nullopt, "\n}"},
      {"absent results", PushResponse{}, ",\n  \"lastPush\": {\n    \"results\": null\n  }\n}"},
      {"empty results", PushResponse{std::vector<PushResult>{}},
       ",\n  \"lastPush\": {\n    \"results\": []\n  }\n}"},
  };
  for (const Case& c : cases) {
    config.LastPush = c.last_push;
    EXPECT_EQ(ProjectConfigWithPushFileText(config), escaped_head + c.want_tail) << c.name;
  }
  // The plain record has to give the same file as the pushed one without a last push.
  ProjectConfig plain{"", "", "p <&>", "", ""};
  EXPECT_EQ(ProjectConfigFileText(plain), escaped_head + "\n}");
}

TEST(RecordFiles, PushedProjectReadsBack) {
  auto read = ParseProjectConfigFile(ProjectConfigWithPushFileText(PushedProject()));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->MainMindMapHome, "C:\\maps\\P");
  // An ASSERT, since the lines below dereference both optionals and then index the list.
  ASSERT_TRUE(read->LastPush && read->LastPush->Results);
  ASSERT_EQ(read->LastPush->Results->size(), 1u);
  EXPECT_EQ((*read->LastPush->Results)[0].Type, "T");
  EXPECT_EQ((*read->LastPush->Results)[0].Content, "C");
}

// How a project file reads: "" for an error means it reads; the fields shown
// are uid|mainMindMap|lastPush, lastPush as "-" (none), "null" (no results) or
// the number of results.
std::string Summary(const ProjectConfigWithPush& config) {
  std::string last_push = "-";
  if (config.LastPush) {
    // Keeps an absent list, "null", apart from an empty one, which gives "0".
    last_push = config.LastPush->Results ? std::to_string(config.LastPush->Results->size())
                                         : std::string("null");
  }
  return config.UID + "|" + config.MainMindMap + "|" + last_push;
}

TEST(RecordFiles, ProjectFileReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // summary, or the error text
  } cases[] = {
      {"plain", R"({"uid":"u","mainMindMap":"m"})", "u|m|-"},
      {"key in capitals", R"({"uid":"u","MAINMINDMAP":"m"})", "u|m|-"},
      {"unknown member", R"({"uid":"u","color":"red"})", "u||-"},
      {"nulls", R"({"uid":null,"lastPush":null})", "||-"},
      {"results null", R"({"lastPush":{"results":null}})", "||null"},
      {"results missing", R"({"lastPush":{}})", "||null"},
      {"results empty", R"({"lastPush":{"results":[]}})", "||0"},
      {"null result element", R"({"lastPush":{"results":[null,{"type":"t"}]}})", "||2"},
      {"top-level null", "null", "||-"},
      {"empty file", "", "unexpected end of JSON input"},
      {"byte-order mark", "\xEF\xBB\xBF{}",
       "invalid JSON: text begins with a UTF-8 byte-order mark"},
      {"trailing data", "{}x", "invalid JSON at offset 2: unexpected character 'x'"},
      {"NUL after the value", std::string("{}\0", 3),
       "invalid JSON at offset 2: unexpected byte 0x00"},
      {"NUL and a second record", std::string("{\"uid\":\"u\"}\0{\"uid\":\"EVIL\"}", 26),
       "invalid JSON at offset 11: unexpected byte 0x00"},
      {"NUL after white space", std::string("{}  \n\0xyz", 9),
       "invalid JSON at offset 5: unexpected byte 0x00"},
      {"a number too large for a double in a skipped member", R"({"uid":"u","x":[1e400,-1e400]})",
       "u||-"},
      {"trailing white space", "{}\n\n", "||-"},
      {"number for text", R"({"uid":1})", R"(cannot read JSON number as string for "uid")"},
      {"results not a list", R"({"lastPush":{"results":{}}})",
       R"(cannot read JSON object as array for "results")"},
      {"result not an object", R"({"lastPush":{"results":["x"]}})",
       R"(cannot read JSON string as object for "results")"},
      {"lastPush not an object", R"({"lastPush":"x"})",
       R"(cannot read JSON string as object for "response")"},
      {"array file", "[]", R"(cannot read JSON array as object for "project configuration")"},
  };
  for (const Case& c : cases) {
    auto read = ParseProjectConfigFile(c.text);
    EXPECT_EQ(read ? Summary(*read) : read.error().message, c.want) << c.name;
  }
}

TEST(RecordFiles, AuthorizationReadingRules) {
  auto read = ParseAuthorizationFile(
      R"({"Email":"e","machine":"m","server":"s","USER":{"UID":"u"},"createdAt":42,"x":[1e400]})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->Email, "e");
  EXPECT_EQ(read->User.UID, "u");
  EXPECT_EQ(read->CreatedAt, 42);

  struct Case {
    const char* name;
    std::string text;
    const char* want_error;
  } failures[] = {
      {"NUL after the value", std::string("{\"email\":\"e\"}\0{\"email\":\"EVIL\"}", 30),
       "invalid JSON at offset 13: unexpected byte 0x00"},
      {"createdAt as text", R"({"createdAt":"42"})",
       R"(cannot read JSON string as integer for "createdAt")"},
      {"createdAt as fraction", R"({"createdAt":4.2})",
       R"(JSON number for "createdAt" is not a 64-bit integer)"},
      {"user as text", R"({"user":"u"})", R"(cannot read JSON string as object for "user")"},
  };
  for (const Case& c : failures) {
    auto failed = ParseAuthorizationFile(c.text);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().message, c.want_error) << c.name;
  }
}

}  // namespace
}  // namespace crv::config
