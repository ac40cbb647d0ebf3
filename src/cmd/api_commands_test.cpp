/*
 * Runs the four operation handlers against an in-memory file system, a fake system and a fake
 * sender, and checks the request sent, the exit status and the text on each stream. Most tests go
 * through Rig, which starts with one pushed project and calls a handler directly, while the last
 * one feeds words to the whole program through FakeProgram. A test sets the service's outcome, and
 * where it matters the cuts that split the body or a standard output file, before it calls Run,
 * then compares what Run left in out and err. Cases build a new Rig or FakeProgram each time, so
 * no request or file carries over from one case to the next.
 */
#include "cmd/api_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cmd/testing/fake_program.h"
#include "codec/base64.h"
#include "config/store.h"
#include "net/testing/fake_sender.h"
#include "platform/path.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/memory_file_system.h"

namespace crv::cmd {
namespace {

// The result also converts to Result<net::HttpResponse>, so it can stand as a case's answer or as
// the service's outcome. The expected messages show only the number from `code`: a 503 reads the
// same whether `status` is "503" or "503 Service Unavailable".
net::HttpResponse Answer(int code, std::string status, std::string body = "") {
  return net::HttpResponse{
      .status_code = code, .status = std::move(status), .body = std::move(body)};
}

// Standard output that takes nothing, as a closed pipe.
class RefusingBuffer : public std::streambuf {
 protected:
  // No put area is ever set, so the first character written already lands here, and returning eof
  // makes the stream on top go bad.
  int overflow(int) override { return traits_type::eof(); }
};

// Project "shop" of user U1, pushed as map M1.
void AddPushedShop(platform::FakeSystem& system, platform::MemoryFileSystem& files) {
  // With the server "eu" saved below, the {server} pattern in the host variable yields
  // gen-eu.test:8443, the host in the expected addresses. U1 and M1 become the path segments after
  // "map/".
  system.home = platform::JoinPath({"/home", "u"});
  system.variables = {{"CRV_GENERATOR_HOST", "gen-{server}.test:8443"}};
  const config::ProjectConfigWithPush pushed{
      "U1",      "eu",    "shop",
      "main.mm", "/maps", config::PushResponse{std::vector<config::PushResult>{{"map", "M1"}}}};
  // Checked here so that a failed save shows up as such, and not only later as a project that is
  // "not initialized".
  EXPECT_TRUE(config::Store(files, system.home)
                  .SaveProjectConfigWithPush(config::ProjectName::Parse("shop").value(), pushed));
}

// The pushed project, and a service that answers with no results.
struct Rig {
  // These three must outlive each Run, which builds its environment from them. A test changes them
  // between construction and Run to set up its case.
  platform::FakeSystem system;
  platform::MemoryFileSystem files;
  net::FakeSender service{Answer(200, "200 OK", "{}")};
  std::string out, err;

  // Saves the project before any test body runs, so a test that needs an unready project has to
  // use another name than "shop".
  Rig() { AddPushedShop(system, files); }

  // Calls the handler once and replaces out and err with what that call wrote; the service is not
  // reset, so its record belongs to the whole Rig. With `output` given, the handler's out stream
  // writes there instead, and out ends up empty whatever the handler did.
  int Run(Handler handler, const std::vector<std::string>& args, std::streambuf* output = nullptr) {
    Environment env{system, files, service.AsSender()};
    std::ostringstream out_stream, err_stream;
    // With a null `output` this stream has no buffer and is bad from the start, which does no harm
    // because the context then takes out_stream.
    std::ostream refusing(output);
    CommandContext context{output ? refusing : out_stream, err_stream, env};
    const int status = handler(context, args);
    out = out_stream.str();
    err = err_stream.str();
    return status;
  }
};

// The exit status is not looked at here; the Rig's default "{}" answer is enough to get each
// request sent.
TEST(ApiCommandsTest, RequestAddressAndBody) {
  const std::string base = "https://gen-eu.test:8443/api/generator/map/U1/M1/";
  // The root map parameter comes first in every request, before any words given by the user. Its
  // value is the file name saved by AddPushedShop.
  const std::string root_mm = R"({"name":"rootMM","value":"main.mm"})";
  struct Case {
    Handler handler;
    std::vector<std::string> args;
    std::string url;
    std::string body;
  } cases[] = {
      {RunCheck, {"shop"}, base + "check", R"({"parameters":[)" + root_mm + "]}"},
      {RunLoad, {"shop"}, base + "load", R"({"parameters":[)" + root_mm + "]}"},
      {RunCompile,
       {"shop", "java", "spring"},
       base + "java/spring/compile",
       R"({"parameters":[)" + root_mm + "]}"},
      // Words without "=" are left out; the first "=" splits.
      {RunGenerate,
       {"shop", "java", "spring", "a=1", "skip", "b=x=\"y\""},
       base + "java/spring",
       R"({"parameters":[)" + root_mm +
           R"(,{"name":"a","value":"1"},{"name":"b","value":"x=\"y\""}]})"},
  };
  for (const Case& c : cases) {
    Rig r;
    r.Run(c.handler, c.args);
    // Fatal, because the lines below index the first request. It also stops the remaining cases.
    ASSERT_EQ(r.service.sent.size(), 1u) << c.url;
    const net::HttpRequest& request = r.service.sent[0];
    EXPECT_EQ(request.method, "POST") << c.url;
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.body, c.body) << c.url;
    ASSERT_EQ(request.headers.size(), 2u) << c.url;
    EXPECT_EQ(request.headers[0].name + ": " + request.headers[0].value,
              "Content-Type: application/json");
    EXPECT_EQ(request.headers[1].name + ": " + request.headers[1].value, "Accept-Encoding: gzip");
    EXPECT_EQ(request.redirects, net::Redirects::kAnyHost) << c.url;
    EXPECT_EQ(request.max_body_size, std::nullopt) << c.url;
    EXPECT_TRUE(request.decode_gzip) << c.url;
  }
}

// One row for each way an answer can end. Wherever the status is 1 the success line is absent, and
// generate's out stays empty, its message going to err instead.
TEST(ApiCommandsTest, EachAnswerKind) {
  const std::string output_error =
      "Sorry we got an unexpected output error! Please try again, or contact our support team.\n";
  const std::string strange =
      "Sorry we got a strange error! Check your network connections, and try again, if the "
      "problem persist, contact our support team.\n";
  const std::vector<std::string> check = {"shop"};
  // Also serves RunCompile, which reads the same three leading arguments.
  const std::vector<std::string> generate = {"shop", "java", "spring"};
  struct Case {
    const char* name;
    Handler handler;
    // A reference to one of the two lists above, which must therefore be declared before the table
    // and live as long as it.
    const std::vector<std::string>& args;
    // Either a response of any status or a Fail, which stands for a request that got no response
    // at all.
    Result<net::HttpResponse> answer;
    int status;
    // A std::string and not a C string, because generated bytes may include NUL. "AAFo" decodes to
    // 0, 1, 'h' and "aQ==" to 'i', so the expected text is built with an explicit length of 4; the
    // line end between the two groups is skipped by the decoder.
    std::string out;
    std::string err;
  } cases[] = {
      {"no results", RunCheck, check, Answer(200, "200 OK", "{}"), 0, "Map integrity checked!\n",
       ""},
      {"boolean", RunLoad, check,
       Answer(200, "200 OK", R"({"results":[{"type":"boolean","content":"true"}]})"), 0,
       "Map data structure loaded!\n", ""},
      {"errors", RunCompile, generate,
       Answer(200, "200 OK",
              R"({"results":[{"type":"error","content":"e1"},{"type":"error","content":"e2"}]})"),
       1, "e1\ne2\n", ""},
      {"generated file", RunGenerate, generate,
       Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAFo\naQ=="}]})"), 0,
       std::string("\0\x01hi", 4), ""},
      {"generated file malformed", RunGenerate, generate,
       Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAF*"}]})"), 1, "",
       "Error decoding the generated output: malformed base64 at offset 3\n"},
      {"file for an operation that makes none", RunCheck, check,
       Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAFo"}]})"), 1,
       output_error, ""},
      // generate's messages go to standard error, so that its output holds
      // nothing but the generated file.
      {"unknown kind", RunGenerate, generate,
       Answer(200, "200 OK", R"({"results":[{"type":"map","content":"x"}]})"), 1, "", output_error},
      {"errors of generate", RunGenerate, generate,
       Answer(200, "200 OK", R"({"results":[{"type":"error","content":"e1"}]})"), 1, "", "e1\n"},
      {"unreadable answer", RunCheck, check, Answer(200, "200 OK", "<html>"), 1, output_error, ""},
      {"unreadable answer to generate", RunGenerate, generate, Answer(200, "200 OK", "<html>"), 1,
       "", output_error},
      {"server error", RunCheck, check, Answer(502, "502 Bad Gateway", "down"), 1,
       "Sorry we got an unexpected server error:502 ! Please try again, or contact our support "
       "team.\ndown\n",
       ""},
      {"server error of generate", RunGenerate, generate,
       Answer(503, "503 Service Unavailable", "down"), 1, "",
       "Sorry we got an unexpected server error:503 ! Please try again, or contact our support "
       "team.\ndown\n"},
      {"not found", RunCheck, check, Answer(404, "404 Not Found", "{}"), 1, strange, ""},
      {"not found for generate", RunGenerate, generate, Answer(404, "404 Not Found", "{}"), 1, "",
       strange},
      {"no answer", RunCheck, check, Fail("Post \"https://gen-eu.test:8443/x\": refused"), 1,
       "Sorry we got an unexpected client error! Please try again, or contact our support "
       "team.\n  Post \"https://gen-eu.test:8443/x\": refused\n",
       ""},
  };
  for (const Case& c : cases) {
    Rig r;
    r.service.outcome = c.answer;
    EXPECT_EQ(r.Run(c.handler, c.args), c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// Each body is delivered three ways: whole, in two pieces for every possible cut, and byte by
// byte. Status and output must agree between them, so no token, escape or base64 group may depend
// on where a piece ends. The expected text is not spelled out; the whole delivery supplies it.
TEST(ApiCommandsTest, AnAnswerReadAsItArrivesActsAsTheWholeBody) {
  const std::vector<std::string> check = {"shop"};
  const std::vector<std::string> generate = {"shop", "java", "spring"};
  // Stands for the body's full length, and is resolved in the last check of the loop.
  constexpr size_t kAll = std::string::npos;
  struct Case {
    const char* name;
    Handler handler;
    const std::vector<std::string>& args;
    int code;
    std::string body;
    // Reading stops once the outcome is settled: after the 49 bytes of the first JSON value in the
    // first case, after the single '<' of an HTML page, or at byte 30, where '<' follows a comma.
    // With status 503 or 404 even a body that is not JSON is read to its end.
    size_t read;  // of the body, when it comes a byte at a time
  } cases[] = {
      {"boolean, then more", RunCheck, check, 200,
       R"({"results":[{"type":"boolean","content":"true"}]} {"results":5} junk)", 49},
      {"errors", RunCheck, check, 200,
       R"( {"results":[{"type":"error","content":"e\u00e91"},{"type":"x","content":"e2"}]})", kAll},
      {"generated file", RunGenerate, generate, 200,
       R"({"results":[{"type":"base64","content":"AA\/o\naQ=="},{"type":"x"}]})", kAll},
      {"generated file malformed", RunGenerate, generate, 200,
       R"({"results":[{"type":"base64","content":"AAFoaQ=x"}]})", kAll},
      {"not JSON", RunCheck, check, 200, "<html><body>down</body></html>", 1},
      {"JSON turning to garbage", RunGenerate, generate, 200,
       R"({"results":[{"type":"base64",<html>)", 30},
      {"cut-off value", RunCheck, check, 200, R"({"results":[{"type":"boolean"})", kAll},
      {"content of the wrong type", RunCheck, check, 201,
       R"({"results":[{"type":"boolean","content":1}]})", 44},
      {"unknown type", RunGenerate, generate, 200, R"({"results":[{"type":"map"}]})", kAll},
      {"null", RunCheck, check, 200, "null", kAll},
      {"empty", RunCheck, check, 200, "", kAll},
      {"server error with JSON garbage", RunCheck, check, 503, "<html> {", kAll},
      {"strange status", RunCheck, check, 404, "<html>", kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body handed over whole, as by a client that shows no pieces.
    Rig whole;
    whole.service.outcome = Answer(c.code, std::to_string(c.code), c.body);
    // Must be set before Run; from here on this Rig's status, out and err are the reference for
    // the other deliveries.
    whole.service.show_observer = false;
    const int status = whole.Run(c.handler, c.args);

    // Both ends are included, so a cut before the first byte and one after the last are tried too.
    // For the empty body this still gives one round, with the cut at 0.
    for (size_t cut = 0; cut <= c.body.size(); ++cut) {
      Rig pieces;
      pieces.service.outcome = Answer(c.code, std::to_string(c.code), c.body);
      pieces.service.cuts = {cut};
      // Fatal, so that a broken case reports its first bad cut and not one failure for each
      // position.
      ASSERT_EQ(pieces.Run(c.handler, c.args), status) << "cut at " << cut;
      ASSERT_EQ(pieces.out, whole.out) << "cut at " << cut;
      ASSERT_EQ(pieces.err, whole.err) << "cut at " << cut;
    }

    Rig bytes;
    bytes.service.outcome = Answer(c.code, std::to_string(c.code), c.body);
    // Cuts at 1 up to size - 1 leave pieces of one byte each. An empty or one-byte body gets no
    // cuts.
    for (size_t at = 1; at < c.body.size(); ++at) bytes.service.cuts.push_back(at);
    EXPECT_EQ(bytes.Run(c.handler, c.args), status);
    EXPECT_EQ(bytes.out, whole.out);
    // Counts the bytes the sender got to show before the reader had enough, which proves that
    // reading really ended early and did not just ignore the rest.
    EXPECT_EQ(bytes.service.shown, c.read == kAll ? c.body.size() : c.read);
  }
}

// Covers a project that was never saved, one saved without a push, and a name that climbs out of
// the configuration folder. Each must fail before anything is sent.
TEST(ApiCommandsTest, ProjectNotReadyAsksNothing) {
  struct Case {
    const char* name;
    std::string project;
    std::string out;
  } cases[] = {
      {"not initialized", "cafe", "Project cafe not initialized!\n"},
      {"not pushed", "bare",
       "Project bare not pushed to corvela cloud!\nmaybe you forget to run:\n \n"
       "   corvela push bare\n"},
      // The name points at a pushed project's file outside the
      // configuration folder, which is never read.
      {"outside the configuration folder", platform::JoinPath({"..", "x"}),
       "Project " + platform::JoinPath({"..", "x"}) + " not initialized!\n"},
  };
  for (const Case& c : cases) {
    Rig r;
    // Saved without a push response, so the project loads but has no map id, which is what
    // separates "not pushed" from "not initialized".
    ASSERT_TRUE(config::Store(r.files, r.system.home)
                    .SaveProjectConfig(config::ProjectName::Parse("bare").value(),
                                       {"U1", "eu", "bare", "main.mm", "/maps"}));
    // Copies shop's valid, pushed configuration to <home>/x/config.js, exactly where
    // .corvela/../x/config.js would lead. If the name were followed as a path, the command would
    // find a usable project and send a request.
    r.files.AddFile(
        platform::JoinPath({r.system.home, "x", "config.js"}),
        *r.files.Content(platform::JoinPath({r.system.home, ".corvela", "shop", "config.js"})));
    EXPECT_EQ(r.Run(RunCheck, {c.project}), 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    // The same text is expected as for check, but on err, since generate keeps its out stream for
    // the file.
    EXPECT_EQ(r.Run(RunGenerate, {c.project, "java", "spring"}), 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.out) << c.name;
    // Looked at after both runs, so it holds for check and generate alike.
    EXPECT_TRUE(r.service.sent.empty()) << c.name;
  }
}

// The answer itself is good and decodes fully; only the out stream refuses it. The status must
// still be 1, or a script would take a lost file for a finished one.
TEST(ApiCommandsTest, GeneratedFileThatCannotBeWrittenFails) {
  Rig r;
  r.service.outcome =
      Answer(200, "200 OK", R"({"results":[{"type":"base64","content":"AAFoaQ=="}]})");
  // Owned by the test and not by Run, which only wraps it in a stream for the length of the call.
  RefusingBuffer refusing;
  EXPECT_EQ(r.Run(RunGenerate, {"shop", "java", "spring"}, &refusing), 1);
  EXPECT_EQ(r.err, "Error writing the generated output\n");
}

// generate's file goes to standard output when it is all good, and nowhere
// otherwise: held until then when standard output is a pipe, written as it
// is decoded when it is a file, which any failure cuts back to what it held.
TEST(ApiCommandsTest, TheGeneratedFileIsWrittenWholeOrNotAtAll) {
  // 9000 bytes are a multiple of 3, so they encode to 9000 / 3 * 4 = 12000 characters without
  // padding. A '*' put after them is therefore reported at offset 12000.
  std::string file(9000, '\0');
  // As 13 is odd, the low byte of i * 13 takes all 256 values before it repeats, so the content
  // includes NUL, line ends and bytes above 0x7F.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 13);
  const std::string encoded = codec::EncodeBase64(file);
  const std::string output_error =
      "Sorry we got an unexpected output error! Please try again, or contact our support team.\n";
  // Ends inside the open "content" string; each case adds the text and closes the JSON itself, or
  // leaves it cut off.
  const std::string answer = R"({"results":[{"type":"base64","content":")";
  struct Case {
    const char* name;
    Result<net::HttpResponse> answer;
    std::string written;  // on success
    std::string err;
    // SIZE_MAX means no limit. A case with a limit makes sense for a file only, so the pipe half
    // is skipped for it.
    size_t room = SIZE_MAX;  // of the file, beyond what it held
  };
  // Several cases repeat a key after the long content. The later value counts, so bytes that were
  // good base64 when they were decoded turn out not to be wanted and must be taken back.
  const Case cases[] = {
      {"a long file", Answer(200, "200 OK", answer + encoded + R"("}]})"), file, ""},
      {"a short file", Answer(200, "200 OK", answer + "aGk=\"}]}"), "hi", ""},
      {"a long file before its type",
       Answer(200, "200 OK", R"({"results":[{"content":")" + encoded + R"(","type":"base64"}]})"),
       file, ""},
      {"a long file, malformed at its end", Answer(200, "200 OK", answer + encoded + R"(*"}]})"),
       "", "Error decoding the generated output: malformed base64 at offset 12000\n"},
      {"an answer cut off after the file", Answer(200, "200 OK", answer + encoded + "\""), "",
       output_error},
      {"a long file cut off", Answer(200, "200 OK", answer + encoded), "", output_error},
      {"a later type that makes it an error",
       Answer(200, "200 OK", answer + encoded + R"(","type":"error"}]})"), "", output_error},
      {"a later type that makes it something else",
       Answer(200, "200 OK", answer + encoded + R"(","type":"zip"}]})"), "", output_error},
      {"a later list without results",
       Answer(200, "200 OK", answer + encoded + R"("}],"results":[]})"), "", ""},
      {"a server error", Answer(503, "503", "down"), "",
       "Sorry we got an unexpected server error:503 ! Please try again, or contact our support "
       "team.\ndown\n"},
      {"no room for it", Answer(200, "200 OK", answer + encoded + R"("}]})"), "",
       "Error writing the generated output: No space left on device\n", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Success is read from the absence of a message, not from `written`: the later empty "results"
    // list succeeds with status 0 although it yields no bytes.
    const bool succeeds = c.err.empty();
    // Into a pipe, which has no room to run out of.
    if (c.room == SIZE_MAX) {
      Rig pipe;
      pipe.service.outcome = c.answer;
      // In the answers that open with the long content, which starts at byte 40, both cuts fall
      // inside the base64 text, so decoding has to carry on across pieces.
      pipe.service.cuts = {100, 5000};
      EXPECT_EQ(pipe.Run(RunGenerate, {"shop", "java", "spring"}), succeeds ? 0 : 1);
      // Compared as a bool, so a mismatch does not print thousands of binary bytes.
      EXPECT_TRUE(pipe.out == c.written);
      EXPECT_EQ(pipe.err, c.err);
    }
    // Into a file that held something already.
    Rig to_file;
    to_file.service.outcome = c.answer;
    to_file.service.cuts = {100, 5000};
    // Setting this makes standard output a regular file, which sends generate down the path that
    // writes while it decodes.
    to_file.system.output_file = platform::FakeOutputFile{"before\n"};
    // The room is counted from the start of the file, so the 7 bytes of "before\n" are added. With
    // 5000 beyond them, the 9000-byte file runs out of space partway.
    if (c.room != SIZE_MAX) to_file.system.output_file->room = 7 + c.room;
    EXPECT_EQ(to_file.Run(RunGenerate, {"shop", "java", "spring"}), succeeds ? 0 : 1);
    // Empty even on success, because the bytes go to the file directly and bypass the context's
    // out stream.
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, c.err);
    // On failure `written` is empty, so the file must be back to exactly "before\n": neither
    // partial output left behind nor earlier content lost.
    EXPECT_TRUE(to_file.system.output_file->bytes == "before\n" + c.written);
  }
}

// Two things go wrong here: the '*' after 6000 / 3 * 4 = 8000 good characters, then the attempt to
// undo the partial write. Both must be reported, the cause first. What the file holds afterwards
// is not checked.
TEST(ApiCommandsTest, AFileThatCannotBeCutBackIsReported) {
  Rig r;
  r.service.outcome = Answer(200, "200 OK",
                             R"({"results":[{"type":"base64","content":")" +
                                 codec::EncodeBase64(std::string(6000, 'x')) + R"(*"}]})");
  r.system.output_file = platform::FakeOutputFile{"before\n"};
  // Makes the cut back to the earlier length fail, while the writes before it still succeed.
  r.system.output_file->restore_fails = true;
  EXPECT_EQ(r.Run(RunGenerate, {"shop", "java", "spring"}), 1);
  EXPECT_EQ(r.err,
            "Error decoding the generated output: malformed base64 at offset 8000\n"
            "The partial output could not be taken back: truncate standard output: Permission "
            "denied\n");
}

// Goes through the parsing of command words as well, so it also covers the short names "l", "g"
// and "k" and an option placed before the command. The tests above call the handlers directly and
// would miss a command tied to the wrong handler.
TEST(ApiCommandsTest, EachRunsThroughTheCommandTree) {
  const std::string base = "https://gen-eu.test:8443/api/generator/map/U1/M1/";
  // Left open after the first parameter: a case closes it with "]}" or appends further parameters
  // first.
  const std::string rootmm = R"({"parameters":[{"name":"rootMM","value":"main.mm"})";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string answer;
    int status;
    std::string out;
    std::string err;
    std::string url;   // empty: nothing sent
    std::string body;  // of the request
  } cases[] = {
      {"check",
       {"check", "shop"},
       "{}",
       0,
       "Map integrity checked!\n",
       "",
       base + "check",
       rootmm + "]}"},
      {"load",
       {"l", "shop"},
       "{}",
       0,
       "Map data structure loaded!\n",
       "",
       base + "load",
       rootmm + "]}"},
      {"compile",
       {"compile", "shop", "java", "spring"},
       "{}",
       0,
       "Generator compiled!\n",
       "",
       base + "java/spring/compile",
       rootmm + "]}"},
      {"generate",
       {"g", "shop", "java", "spring", "a=1"},
       R"({"results":[{"type":"base64","content":"AAFoaQ=="}]})",
       0,
       std::string("\0\x01hi", 4),
       "",
       base + "java/spring",
       rootmm + R"(,{"name":"a","value":"1"}]})"},
      {"generate told of errors",
       {"-d", "generate", "shop", "java", "spring"},
       R"({"results":[{"type":"error","content":"e1"}]})",
       1,
       "",
       "e1\n",
       base + "java/spring",
       rootmm + "]}"},
      {"not initialized", {"k", "cafe"}, "{}", 1, "Project cafe not initialized!\n", "", "", ""},
  };
  for (const Case& c : cases) {
    FakeProgram program;
    AddPushedShop(program.system, program.files);
    program.network.outcome = Answer(200, "200 OK", c.answer);
    // Taken after the project is saved, so that the setup's own writes do not count as changes
    // made by the command.
    const std::vector<std::string> before = program.files.Paths();
    // The list of paths alone would not reveal a file rewritten under its own name; the number of
    // replacements does.
    const size_t replaced = program.files.Replaces().size();

    EXPECT_EQ(program.Run(c.words), c.status) << c.name;
    EXPECT_EQ(program.out, c.out) << c.name;
    EXPECT_EQ(program.err, c.err) << c.name;
    // Fatal, because the checks below read the first request. A project that is not ready must
    // send none.
    ASSERT_EQ(program.network.sent.size(), c.url.empty() ? 0u : 1u) << c.name;
    if (!c.url.empty()) {
      EXPECT_EQ(program.network.sent[0].url, c.url) << c.name;
      EXPECT_EQ(program.network.sent[0].body, c.body) << c.name;
    }
    // The operations change no file.
    EXPECT_EQ(program.files.Paths(), before) << c.name;
    EXPECT_EQ(program.files.Replaces().size(), replaced) << c.name;
  }
}

}  // namespace
}  // namespace crv::cmd
